// The real exFAT volume of tests/data (mkfs.exfat, written through exfat-fuse; see
// make-exfat-images.sh): what the scan lists and the bytes recovery writes, judged
// against the files the script wrote and against what fls and icat read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fs/exfat/exfat_cli.h"
#include "tests/support/fault_fuse.h"

namespace tvo {
namespace {

using test::HaveTool;
using test::SeededBytes;
using test::TempDir;

struct ManifestFile {
  std::string path;
  size_t size;
  uint32_t seed;
};

std::vector<ManifestFile> Manifest() {
  std::vector<ManifestFile> files;
  std::ifstream in(std::string(TVO_TEST_DATA_DIR) + "/exfat.manifest");
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    ManifestFile m;
    std::string size, seed;
    std::getline(f, m.path, '\t');
    std::getline(f, size, '\t');
    std::getline(f, seed, '\t');
    m.size = std::stoul(size);
    m.seed = static_cast<uint32_t>(std::stoul(seed));
    files.push_back(m);
  }
  return files;
}

// The output of a command line made of paths that the test chose.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct FlsEntry {
  bool folder;
  std::string inode;
  std::string path;
};

// The deleted entries `fls -rd` lists, without its own virtual files.
std::vector<FlsEntry> FlsDeleted(const std::string& image) {
  std::vector<FlsEntry> out;
  std::istringstream in(Output("fls -rd '" + image + "'"));
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    const size_t colon = line.rfind(':', tab);
    if (tab == std::string::npos || colon == std::string::npos ||
        line.find(" * ") == std::string::npos)
      continue;
    FlsEntry e;
    e.folder = line[0] == 'd';
    e.inode = line.substr(line.find(" * ") + 3, colon - line.find(" * ") - 3);
    e.path = line.substr(tab + 1);
    if (e.path.rfind("$", 0) == 0) continue;
    out.push_back(e);
  }
  return out;
}

TEST(ExfatImage, ScanListsEveryDeletedFileAndFolder) {
  const std::string image = test::ImagePath("exfat.img");
  const test::ExfatScan s = test::ScanImageFile(image);
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  for (const ManifestFile& m : Manifest()) {
    const test::JsonRecord r = s.At(m.path);
    ASSERT_FALSE(r.empty()) << m.path;
    EXPECT_EQ(r.at("kind"), "2") << m.path;
    EXPECT_EQ(r.at("fileSize"), std::to_string(m.size)) << m.path;
  }
  for (const char* folder : {"Archive", "Archive/old", "Archive/old/deeper"})
    EXPECT_EQ(s.At(folder)["kind"], "4") << folder;
  EXPECT_EQ(s.At("照片")["kind"], "3");
  EXPECT_FALSE(s.Has("照片/2024/kept.jpg"));
  EXPECT_FALSE(s.Has("Documents/stays.txt"));
  // The file written into the gaps of two deleted ones, its chain cleared by the
  // driver: not in one piece, so its clusters are not all free from the first on.
  EXPECT_EQ(s.At("Documents/fragmented.bin")["condition"], "fair");
  EXPECT_EQ(s.At("照片/2024/旅行_北京_长城.jpg")["condition"], "良好");

  if (!HaveTool("fls")) GTEST_SKIP() << "fls (sleuthkit) is not installed: not compared";
  const std::vector<FlsEntry> fls = FlsDeleted(image);
  EXPECT_GE(fls.size(), Manifest().size());
  for (const FlsEntry& e : fls) {
    const test::JsonRecord r = s.At(e.path);
    ASSERT_FALSE(r.empty()) << "fls lists " << e.path;
    EXPECT_EQ(r.at("kind"), e.folder ? "4" : "2") << e.path;
  }
}

TEST(ExfatImage, RecoversEveryDeletedFileByteForByte) {
  const std::string image = test::ImagePath("exfat.img");
  TempDir dir;
  const std::string out = dir / "out";
  mkdir(out.c_str(), 0755);
  const test::CliResult r =
      test::RunCli({"recover", image, "--to", out, "--all", "--keep-paths", "--no-second-scan"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const ManifestFile& m : Manifest())
    EXPECT_EQ(test::ReadFileBytes(out + "/" + m.path), SeededBytes(m.seed, m.size)) << m.path;

  if (!HaveTool("icat")) GTEST_SKIP() << "icat (sleuthkit) is not installed: not compared";
  for (const FlsEntry& e : FlsDeleted(image)) {
    if (e.folder) continue;
    EXPECT_EQ(test::ReadFileBytes(out + "/" + e.path), Output("icat '" + image + "' " + e.inode))
        << e.path;
  }
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

// exfat-lost.img: a deleted folder whose entry set in its parent was taken by new
// files; only the second scan reaches its cluster.
TEST(ExfatImage, SecondScanFindsTheFolderNothingLeadsTo) {
  const std::string image = test::ImagePath("exfat-lost.img");
  const test::ExfatScan first = test::ScanImageFile(image, {"--no-second-scan"});
  ASSERT_EQ(first.cli.exitCode, 0) << first.cli.err;
  test::ExfatScan s = test::ScanImageFile(image);
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  std::string lostPath;
  for (const test::JsonRecord& r : s.records) {
    const std::string& p = r.at("path");
    if (p.size() > 10 && p.compare(p.size() - 10, 10, "/photo.jpg") == 0) lostPath = p;
  }
  ASSERT_FALSE(lostPath.empty()) << s.cli.out;
  EXPECT_FALSE(first.Has(lostPath));
  const std::string folder = lostPath.substr(0, lostPath.size() - 10);
  EXPECT_EQ(folder.find_first_not_of("0123456789"), std::string::npos) << folder;
  EXPECT_EQ(s.At(folder)["kind"], "4");
  EXPECT_EQ(s.At(lostPath)["fileSize"], "9000");
  EXPECT_EQ(s.At(lostPath)["condition"], "良好");

  TempDir dir;
  const std::string out = dir / "out";
  mkdir(out.c_str(), 0755);
  const test::CliResult r = test::RunCli({"recover", image, "--to", out, "--all", "--keep-paths"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(test::ReadFileBytes(out + "/" + lostPath), SeededBytes(20, 9000));
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

// The paths of a scan's JSON lines, in their order.
std::vector<std::string> Paths(const test::ExfatScan& s) {
  std::vector<std::string> out;
  for (const test::JsonRecord& r : s.records) out.push_back(r.at("path"));
  return out;
}

// The real volume served through FUSE with bad sectors: the boot sector's, the
// backup region's, a folder's and a file's. What the bad sectors did not hold is
// listed and recovered as from the intact image.
TEST(ExfatImage, BadSectorsCostOnlyWhatTheyHeld) {
  if (std::string why = test::FaultFuse::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string image = test::ImagePath("exfat.img");
  const test::ExfatScan clean = test::ScanImageFile(image, {"--no-second-scan"});
  ASSERT_EQ(clean.cli.exitCode, 0) << clean.cli.err;
  auto sectorOf = [&clean](const std::string& path) {
    return std::stoull(clean.At(path).at("startSector"));
  };
  const std::string photo = "照片/2024/旅行_北京_长城.jpg";
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> bad;  // sectors: first, count
    std::vector<std::string> lost;                   // paths no longer listed
  };
  const Case cases[] = {
      {"the boot sector", {{0, 1}}, {}},
      {"the main region and the backup's boot sector", {{1, 11}, {12, 1}}, {}},
      // Its entries all lie in its first sector; a folder without finds is not listed.
      {"the folder Archive/old",
       {{sectorOf("Archive/old"), 1}},
       {"Archive/old", "Archive/old/deeper", "Archive/old/deeper/b.bin", "Archive/old/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FaultFuse::Options faults;
    for (const auto& [first, count] : c.bad) faults.failing.push_back({first * 512, count * 512});
    test::FaultFuse served(image, faults);
    ASSERT_TRUE(served.Ready()) << served.Error();
    const test::ExfatScan s = test::ScanImageFile(served.File(), {"--no-second-scan"});
    EXPECT_EQ(s.cli.exitCode, 0) << s.cli.err;
    std::vector<std::string> expected;
    for (const std::string& p : Paths(clean))
      if (std::find(c.lost.begin(), c.lost.end(), p) == c.lost.end()) expected.push_back(p);
    EXPECT_EQ(Paths(s), expected);
  }
  {
    // Both boot sectors: the volume cannot be analysed.
    test::FaultFuse served(image, {.failing = {{0, 512}, {12 * 512, 512}}});
    ASSERT_TRUE(served.Ready()) << served.Error();
    const test::ExfatScan s = test::ScanImageFile(served.File(), {"--no-second-scan"});
    EXPECT_TRUE(s.records.empty()) << s.cli.out;
    EXPECT_NE(s.cli.err.find("无法访问"), std::string::npos) << s.cli.err;
  }

  // Recovery around the boot sector and the photo's third sector: every file as
  // written, the photo with zeros for that sector only, reported incomplete.
  test::FaultFuse served(image, {.failing = {{0, 512}, {(sectorOf(photo) + 2) * 512, 512}}});
  ASSERT_TRUE(served.Ready()) << served.Error();
  TempDir dir;
  const std::string out = dir / "out";
  mkdir(out.c_str(), 0755);
  const test::CliResult r =
      test::RunCli({"recover", served.File(), "--to", out, "--all", "--keep-paths",
                    "--no-second-scan", "--report", dir / "report.json"});
  EXPECT_NE(r.out.find("\t" + photo + "\t62\t"), std::string::npos) << r.out << r.err;
  for (const ManifestFile& m : Manifest()) {
    std::string expected = SeededBytes(m.seed, m.size);
    if (m.path == photo) expected.replace(1024, 512, std::string(512, '\0'));
    EXPECT_EQ(test::ReadFileBytes(out + "/" + m.path), expected) << m.path;
  }
  const std::string report = test::ReadFileBytes(dir / "report.json");
  EXPECT_NE(report.find("\"result\":62"), std::string::npos) << report;
}

}  // namespace
}  // namespace tvo
