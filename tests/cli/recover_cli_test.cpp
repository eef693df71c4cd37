// trovanto-cli recover end to end, on volumes made by mkfs.fat and mtools with
// files deleted by mdel and mdeltree (tests/data/make-recover-images.sh).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>

#include "recovery/sha256.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::ImagePath;
using test::ReadFileBytes;
using test::RunCli;
using test::SeededBytes;
using test::TempDir;
using test::WriteFileBytes;

struct Deleted {
  std::string path;      // as the scan lists it
  std::string flatName;  // the file written into DIR
  uint32_t seed;
  size_t size;
};

// Every deleted file of the images; each lies in one piece. Short names without a
// long name lose their first character ('?', saved as '_').
const std::vector<Deleted> kDeleted = {
    {"gone-file-one.bin", "gone-file-one.bin", 2, 5000},
    {"empty-file.txt", "empty-file.txt", 3, 0},
    {"docs/quarterly report.doc", "quarterly report.doc", 4, 12345},
    {"docs/?mall.txt", "_mall.txt", 5, 100},
    {"old-folder/inner-data.dat", "inner-data.dat", 6, 3000},
    {"exact-three-sectors.bin", "exact-three-sectors.bin", 7, 1536},
    {"?HORT.TXT", "_HORT.TXT", 8, 700},
};

// The string value of key in a JSON line written by trovanto-cli ("" for null).
std::string JsonField(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  size_t p = line.find(tag);
  if (p == std::string::npos) return "<missing>";
  p += tag.size();
  if (line.compare(p, 4, "null") == 0) return "";
  if (line[p] != '"') return line.substr(p, line.find_first_of(",}", p) - p);
  std::string out;
  for (++p; p < line.size() && line[p] != '"'; ++p) {
    if (line[p] == '\\') ++p;
    out += line[p];
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class RecoverCli : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Image() { return ImagePath(GetParam()); }
};

TEST_P(RecoverCli, AllWritesEveryDeletedFileByteForByte) {
  TempDir out;
  const std::string dir = out / "new/level";  // made level by level
  test::CliResult r = RunCli({"recover", Image(), "--to", dir, "--all", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> written;  // path -> output
  for (const std::string& line : Lines(r.out)) {
    EXPECT_EQ(JsonField(line, "result"), "1") << line;
    EXPECT_EQ(JsonField(line, "base"), "1") << line;
    EXPECT_EQ(JsonField(line, "addOn"), "0") << line;
    written[JsonField(line, "path")] = JsonField(line, "output");
  }
  EXPECT_EQ(written.size(), kDeleted.size()) << r.out;
  for (const Deleted& d : kDeleted) {
    SCOPED_TRACE(d.path);
    ASSERT_EQ(written.count(d.path), 1u);
    EXPECT_EQ(written[d.path], dir + "/" + d.flatName);
    EXPECT_EQ(ReadFileBytes(dir + "/" + d.flatName), SeededBytes(d.seed, d.size));
  }
  EXPECT_EQ(written.count("keep-this-file.txt"), 0u) << "a live file is no record to recover";
  EXPECT_EQ(r.err.substr(r.err.size() - std::string("文件被恢复到:\n" + dir + "\n").size()),
            "文件被恢复到:\n" + dir + "\n");

  // The same again: every name is taken now, and nothing is overwritten.
  test::CliResult again = RunCli({"recover", Image(), "--to", dir, "--all"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("相同名称的文件已存在于\n" + dir), std::string::npos) << again.err;
  for (const std::string& line : Lines(again.out)) {
    // index, path, result, and no file written
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    ASSERT_GE(f.size(), 3u) << line;
    EXPECT_EQ(f[2], "10") << line;
    EXPECT_TRUE(f.size() == 3 || f[3].empty()) << line;
  }
  for (const Deleted& d : kDeleted)
    EXPECT_EQ(ReadFileBytes(dir + "/" + d.flatName), SeededBytes(d.seed, d.size)) << d.path;
}

TEST_P(RecoverCli, KeepPathsAndARelativeTarget) {
  TempDir out;
  // The same folder named from the working folder.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string up;
  for (const char* c = cwd; *c; ++c)
    if (*c == '/') up += "../";
  const std::string relative = up + out.path().substr(1) + "/tree";
  test::CliResult r = RunCli({"recover", Image(), "--to", relative, "--all", "--keep-paths"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const Deleted& d : kDeleted) {
    std::string path = d.path;
    path = path.substr(0, path.find_last_of('/') + 1) + d.flatName;
    EXPECT_EQ(ReadFileBytes(out / ("tree/" + path)), SeededBytes(d.seed, d.size)) << path;
    EXPECT_NE(r.out.find(std::string(cwd) + "/" + relative + "/" + path), std::string::npos)
        << path << "\n"
        << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, RecoverCli,
                         ::testing::Values("recover-fat16.img", "recover-fat32.img"));

// --keep-paths: a folder whose name would not stay one folder below DIR is made
// as "TVX_" and its record's index. Here the deleted folder's long name becomes
// "o/b" (the first character stays, so the name still belongs to the entry).
TEST(RecoverCliKeepPaths, FolderNameWithASlashBecomesTvxAndItsIndex) {
  TempDir out;
  std::string bytes = ReadFileBytes(ImagePath("recover-fat16.img"));
  const std::string utf16 = std::string("o\0l\0d\0-\0f\0", 10);
  const size_t at = bytes.find(utf16);
  ASSERT_NE(at, std::string::npos);
  const size_t piece = at - 1;
  ASSERT_EQ(static_cast<uint8_t>(bytes[piece + 11]), 0x0F);
  const size_t units[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const char16_t name[] = {u'o', u'/', u'b', 0};
  for (size_t k = 0; k < 13; ++k) {
    const char16_t u = k < 4 ? name[k] : 0xFFFF;
    bytes[piece + units[k]] = static_cast<char>(u & 0xFF);
    bytes[piece + units[k] + 1] = static_cast<char>(u >> 8);
  }
  WriteFileBytes(out / "slash.img", bytes);

  test::CliResult scan = RunCli({"scan", out / "slash.img"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  std::string index;
  for (const std::string& line : Lines(scan.out))
    if (line.ends_with("\to/b/inner-data.dat")) index = line.substr(0, line.find('\t'));
  ASSERT_FALSE(index.empty()) << scan.out;

  test::CliResult r =
      RunCli({"recover", out / "slash.img", "--to", out / "tree", index, "--keep-paths", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string folder = "TVX_" + std::to_string(std::stoi(index) - 1);
  EXPECT_EQ(JsonField(r.out, "output"), out / ("tree/" + folder + "/inner-data.dat")) << r.out;
  EXPECT_EQ(ReadFileBytes(out / ("tree/" + folder + "/inner-data.dat")), SeededBytes(6, 3000));
  struct stat st;
  EXPECT_NE(stat((out / "tree/o").c_str(), &st), 0) << "no folder o below the target";
}

// Finds whose output names meet (tests/data/make-same-names-image.sh): ten deleted
// short names LETTERS/a.txt ... j.txt that all read "?.TXT", and two deleted
// folders ARCHIVE and BRCHIVE that both read "?RCHIVE", each with one file. Every
// one is written, byte for byte: the first under its own name, the others under
// the numbered default names, and the second folder apart from the first.
TEST(RecoverCliSameNames, EveryFindIsWrittenUnderTheNameItsLineShows) {
  // The output below DIR, from the folder and the name that the line's path shows
  // ("LETTERS", "?.TXT"): "_" + the name after its lost first character, or a
  // numbered name with the name's extension; "" for the folder keeps it flat.
  struct Expected {
    uint32_t seed;
    size_t size;
    int number;      // 0: the own name
    bool ownFolder;  // --keep-paths: the find's own folder, else TVX_0001
    int result;
  };
  std::vector<Expected> flat, kept;
  for (int k = 0; k < 10; ++k) {
    const uint32_t seed = 40 + static_cast<uint32_t>(k);
    const size_t size = 700 + 300 * static_cast<size_t>(k);
    flat.push_back({seed, size, k, true, k == 0 ? 1 : 101});
    kept.push_back({seed, size, k, true, k == 0 ? 1 : 101});
  }
  flat.push_back({50, 900, 10, true, 101});
  flat.push_back({51, 1300, 11, true, 101});
  kept.push_back({50, 900, 0, true, 1});
  kept.push_back({51, 1300, 0, false, 101});

  for (const bool keepPaths : {false, true}) {
    SCOPED_TRACE(keepPaths ? "--keep-paths" : "flat");
    const std::vector<Expected>& expect = keepPaths ? kept : flat;
    TempDir out;
    const std::string dir = out / "o";
    std::vector<std::string> args = {
        "recover", ImagePath("recover-same-names.img"), "--to", dir, "--all", "--json"};
    if (keepPaths) args.push_back("--keep-paths");
    test::CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), expect.size()) << r.out;
    for (size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE(lines[k]);
      const Expected& e = expect[k];
      const std::string path = JsonField(lines[k], "path");
      const std::string folder = path.substr(0, path.find_last_of('/'));
      const std::string name = path.substr(path.find_last_of('/') + 1);
      ASSERT_EQ(name.size(), 5u);
      char numbered[16];
      std::snprintf(numbered, sizeof numbered, "TVX_%04d", e.number);
      std::string output = e.number == 0 ? "_" + name.substr(1) : numbered + name.substr(1);
      if (keepPaths) output = (e.ownFolder ? folder : "TVX_0001") + "/" + output;
      EXPECT_EQ(JsonField(lines[k], "output"), dir + "/" + output);
      EXPECT_EQ(JsonField(lines[k], "result"), std::to_string(e.result));
      EXPECT_EQ(ReadFileBytes(dir + "/" + output), SeededBytes(e.seed, e.size));
    }
    EXPECT_TRUE(r.err.ends_with("文件被恢复到:\n" + dir +
                                "\n一些文件在恢复后将使用默认的文件名 TVX_????.\n"))
        << r.err;
  }
}

TEST(RecoverCliErrors, UsageIndicesAndTargets) {
  TempDir out;
  const std::string img = ImagePath("recover-fat16.img");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string inErr;
  };
  WriteFileBytes(out / "file", "");
  const std::vector<Case> cases = {
      {{"recover", img, "--all"}, 2, "--to"},
      {{"recover", img, "--to", out.path()}, 2, "--all"},
      {{"recover", img, "--to", out.path(), "--all", "3"}, 2, "--all"},
      {{"recover", img, "--to", out.path(), "x1"}, 2, "x1"},
      {{"recover", img, "--to", out.path(), "--bogus", "1"}, 2, "--bogus"},
      {{"recover", out / "missing.img", "--to", out.path(), "--all"}, 2, "missing.img"},
      {{"recover", img, "--to", out.path(), "999999"}, 2, "999999"},
      // A folder cannot be recovered; the root record is one.
      {{"recover", img, "--to", out.path(), "0"}, 1, "无法恢复目录. 请选择该目录中包含的文件."},
      {{"recover", img, "--to", out / "file/sub", "--all"}, 1, "无法创建目录\n" + out / "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    test::CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  struct stat st;
  EXPECT_NE(stat((out / "file/sub").c_str(), &st), 0);
}

// The paths a dry run lists, in its order.
std::vector<std::string> DryRunPaths(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"recover"};
  all.insert(all.end(), args.begin(), args.end());
  for (const char* a : {"--to", "/nonexistent-target", "--dry-run", "--json"}) all.push_back(a);
  test::CliResult r = RunCli(all);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> paths;
  for (const std::string& line : Lines(r.out)) paths.push_back(JsonField(line, "path"));
  return paths;
}

TEST(RecoverCliSelect, PatternsAndConditionChooseTheFiles) {
  const std::string fat = ImagePath("recover-fat16.img");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      // "*" stays in its folder level, and letters match whatever their case.
      {{fat, "--match", "*.TXT"}, {"empty-file.txt", "?HORT.TXT"}},
      {{fat, "--match", "**.txt"}, {"docs/?mall.txt", "empty-file.txt", "?HORT.TXT"}},
      {{fat, "--match", "DOCS/*", "--match", "**/*-data.dat"},
       {"docs/quarterly report.doc", "docs/?mall.txt", "old-folder/inner-data.dat"}},
      // Indices as given first, then the matches in table order, each once.
      {{fat, "9", "--match", "?HORT.TXT", "--match", "[eg]*"},
       {"?HORT.TXT", "gone-file-one.bin", "empty-file.txt", "exact-three-sectors.bin"}},
      // A folder's name chooses its files only through "**".
      {{fat, "--match", "old-folder**"}, {"old-folder/inner-data.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(DryRunPaths(c.args), c.paths);
  }

  // --good-only: a file one of whose clusters is in use now ("fair") is left out.
  TempDir dir;
  std::string bytes = ReadFileBytes(fat);
  const auto u8 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])); };
  const size_t reserved = u8(14) | u8(15) << 8, fats = u8(16), perFat = u8(22) | u8(23) << 8;
  for (size_t f = 0; f < fats; ++f)  // cluster 20, inside docs/quarterly report.doc (16 to 40)
    bytes[(reserved + f * perFat) * 512 + 40] = bytes[(reserved + f * perFat) * 512 + 41] = '\xFF';
  WriteFileBytes(dir / "fair.img", bytes);
  const std::string fair = dir / "fair.img";
  const std::vector<std::string> every = DryRunPaths({fair, "--all"});
  const std::vector<std::string> good = DryRunPaths({fair, "--all", "--good-only"});
  EXPECT_EQ(every.size(), kDeleted.size());
  std::vector<std::string> expected = every;
  expected.erase(std::find(expected.begin(), expected.end(), "docs/quarterly report.doc"));
  EXPECT_EQ(good, expected);
  EXPECT_EQ(DryRunPaths({fair, "--match", "docs/*", "--good-only"}),
            std::vector<std::string>{"docs/?mall.txt"});
  // An index or a pattern that chooses nothing is an error of the command line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{fair, "--match", "docs/q*", "--good-only"},
        std::vector<std::string>{fair, "2", "--good-only"},
        std::vector<std::string>{fat, "--match", "*.none"},
        std::vector<std::string>{fat, "--match", "old-folder*"},
        std::vector<std::string>{fat, "--all", "--match", "*"},
        std::vector<std::string>{fat, "--all", "--dry-run", "--report", "-"}}) {
    std::vector<std::string> all = {"recover", "--to", "/x"};
    all.insert(all.end(), args.begin(), args.end());
    test::CliResult r = RunCli(all);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Every name below a folder with its size, bytes and modification time.
std::string Snapshot(const std::string& dir) {
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    out += e.path().string() + " " + std::to_string(st.st_mode) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           ReadFileBytes(e.path()) + "\n";
  }
  return out;
}

TEST(RecoverCliSelect, DryRunWritesNothing) {
  TempDir out;
  WriteFileBytes(out / "already-there.txt", "mine");
  std::filesystem::create_directory(out / "docs");
  const std::string before = Snapshot(out.path());
  test::CliResult r = RunCli({"recover", ImagePath("recover-fat16.img"), "--to", out.path(),
                              "--all", "--keep-paths", "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Snapshot(out.path()), before);
  // What would be written, one line each: index, path, size, condition, file.
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), kDeleted.size()) << r.out;
  EXPECT_NE(r.out.find("\tdocs/quarterly report.doc\t12345\t良好\t" + out.path() +
                       "/docs/quarterly report.doc\n"),
            std::string::npos)
      << r.out;
  // A target that is missing stays missing.
  EXPECT_EQ(
      RunCli({"recover", ImagePath("recover-fat16.img"), "--to", out / "new", "--all", "--dry-run"})
          .exitCode,
      0);
  EXPECT_FALSE(std::filesystem::exists(out / "new"));
}

std::string UtcText(time_t t) {
  char text[32];
  tm parts{};
  gmtime_r(&t, &parts);
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

TEST(RecoverCliSelect, ReportHashesTheFilesWrittenAndFoldersKeepTheirTimes) {
  TempDir out;
  const std::string img = ImagePath("recover-fat16.img");
  test::CliResult r = RunCli({"recover", img, "--to", out / "tree", "--all", "--keep-paths",
                              "--report", out / "report.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> report = Lines(ReadFileBytes(out / "report.jsonl"));
  ASSERT_EQ(report.size(), kDeleted.size());
  for (const std::string& line : report) {
    SCOPED_TRACE(line);
    const std::string output = JsonField(line, "output");
    const std::string bytes = ReadFileBytes(output);
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    EXPECT_EQ(JsonField(line, "sha256"), sha.FinalHex());
    EXPECT_EQ(JsonField(line, "bytesWritten"), std::to_string(bytes.size()));
    EXPECT_EQ(JsonField(line, "size"), std::to_string(bytes.size()));
    EXPECT_EQ(JsonField(line, "result"), "1");
    EXPECT_EQ(JsonField(line, "condition"), "良好");
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(JsonField(line, "modified"), UtcText(st.st_mtime));
  }
  // The folders the batch made have the times of their records; the target
  // itself has none.
  std::map<std::string, std::string> modified;
  for (const std::string& line : Lines(RunCli({"scan", img, "--json"}).out))
    modified[JsonField(line, "path")] = JsonField(line, "modified");
  for (const char* folder : {"docs", "old-folder"}) {
    struct stat st {};
    ASSERT_EQ(stat((out / "tree/" + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(UtcText(st.st_mtime), modified[folder]) << folder;
  }

  // The report is created new; "-" puts it alone on stdout.
  test::CliResult again =
      RunCli({"recover", img, "--to", out / "other", "--all", "--report", out / "report.jsonl"});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(out / "other"));
  test::CliResult toStdout = RunCli({"recover", img, "--to", out / "third", "6", "--report", "-"});
  EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
  ASSERT_EQ(Lines(toStdout.out).size(), 1u) << toStdout.out;
  EXPECT_EQ(JsonField(toStdout.out, "path"), "gone-file-one.bin");
  EXPECT_EQ(JsonField(toStdout.out, "output"), out / "third/gone-file-one.bin");
}

}  // namespace
}  // namespace tvo
