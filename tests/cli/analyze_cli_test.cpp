// trovanto-cli analyze, run as a program: its output, its JSON and its exit codes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

// These tests start the command-line program as a child process, feed it disk images or bad
// arguments, and check its exit code, stdout and stderr. JSON output goes from the captured stdout
// through ParseOutput into FlatJson, which turns it into a map from field name to value that the
// tests query. The same field-name lists serve the JSON test, where order is not looked at, and
// the text test, where it is. The test for an unreadable image needs root and starts the program
// through its own spawn helper, which hands on environ.
extern char** environ;

namespace tvo {
namespace {

using test::CliResult;
using test::ImagePath;
using test::RunCli;
using test::TempDir;

// Keeping the kind beside the text tells a number 1 from a string "1". A number stays as the
// digits printed, so nothing is lost to conversion.
struct JsonValue {
  enum Kind { kString, kNumber, kBool, kNull } kind;
  std::string text;  // the decoded string, or the literal
};

// A strict parser for one flat JSON object (string keys; string, number, true, false,
// null values) followed by a newline. False when the text is anything else.
class FlatJson {
 public:
  // The length is compared first, so s[p.i_] is read only when exactly one byte is left. No step
  // skips blanks, so a space after a colon or a second newline fails. On failure *out may already
  // hold the fields read so far.
  static bool Parse(std::string_view s, std::map<std::string, JsonValue>* out) {
    FlatJson p{s};
    return p.Object(out) && p.i_ + 1 == s.size() && s[p.i_] == '\n';
  }

 private:
  explicit FlatJson(std::string_view s) : s_(s) {}

  // A repeated key fails instead of overwriting the first. A comma before the closing brace fails
  // too, because the loop then needs another string.
  bool Object(std::map<std::string, JsonValue>* out) {
    if (!Eat('{')) return false;
    if (Eat('}')) return true;
    do {
      std::string key;
      JsonValue v{JsonValue::kNull, {}};
      if (!String(&key) || !Eat(':') || !Value(&v) || out->count(key)) return false;
      (*out)[key] = v;
    } while (Eat(','));
    return Eat('}');
  }

  // The first byte decides: a quote means a string, then the three words are tried, and what is
  // left must be a whole number.
  bool Value(JsonValue* v) {
    if (i_ < s_.size() && s_[i_] == '"') {
      v->kind = JsonValue::kString;
      return String(&v->text);
    }
    for (auto [lit, kind] :
         {std::pair{"true", JsonValue::kBool}, std::pair{"false", JsonValue::kBool},
          std::pair{"null", JsonValue::kNull}}) {
      // Matching the start is enough: in "truex" the x is left over, and Object then finds neither
      // a comma nor a brace.
      if (s_.substr(i_).starts_with(lit)) {
        *v = {kind, lit};
        i_ += std::string_view(lit).size();
        return true;
      }
    }
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    // Refuses a value with no digits and a lone minus. For 1.5 only the 1 is taken, and Object
    // fails on the point.
    if (i_ == start || (s_[start] == '-' && i_ == start + 1)) return false;
    *v = {JsonValue::kNumber, std::string(s_.substr(start, i_ - start))};
    return true;
  }

  // Appends to *out, so the caller passes an empty string. Bytes from 0x80 up are copied as they
  // are, without a check that they form UTF-8.
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      // Unsigned matters for the test against 0x20: where char is signed, 0xE4 would be negative
      // and pass for a control byte.
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      // Control bytes must arrive escaped, so a raw 0x1b inside a label makes the whole parse
      // fail.
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': *out += e; break;
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 'r': *out += '\r'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          const unsigned cp = std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16);
          i_ += 4;
          if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // never written by the CLI
          if (cp < 0x80) {
            *out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            *out += static_cast<char>(0xC0 | (cp >> 6));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (cp >> 12));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  // Moves on only when the byte matches, so a caller can try something else at the same place
  // after a false.
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // A view only: the text parsed must outlive the parser. i_ is the next unread byte and never
  // goes back.
  std::string_view s_;
  size_t i_ = 0;
};

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// After a failed parse the test goes on with a partial map, where operator[] on an absent name
// inserts an entry with empty text.
std::map<std::string, JsonValue> ParseOutput(const CliResult& r) {
  std::map<std::string, JsonValue> o;
  EXPECT_TRUE(FlatJson::Parse(r.out, &o)) << "not one JSON object: " << r.out;
  return o;
}

// The fields every volume descriptor prints: the drive part.
const std::vector<std::string> kDriveFields = {
    "driveLetter", "iconIndex", "fsName",   "displayName", "serialNumber",
    "maxComponentLength", "fsFlags", "osFsName", "driveType", "mediaCode"};
// Then the fields of the engine's analysis, in their order.
const std::vector<std::string> kFatFields = {
    "oemName",         "biosDriveNumber", "bootReserved",    "extBootSignature", "volumeId",
    "volumeLabel",     "fsTypeLabel",     "bytesPerSector",  "sectorsPerCluster", "reservedSectors",
    "fatCount",        "rootEntryCount",  "totalSectors",    "mediaDescriptor",  "sectorsPerFat",
    "sectorsPerTrack", "headCount",       "hiddenSectors",   "extFlags",         "fsVersion",
    "rootCluster",     "fsInfoSector",    "backupBootSector", "activeFat",       "fatMirrored",
    "activeFatSector", "firstFatSector",  "firstDataSector", "rootDirSector",    "rootDirSectors",
    "bytesPerCluster", "clusterLimit",    "entryMask",       "badClusterMark",   "minCluster",
    "maxCluster",      "endOfChainMin"};
// The text test compares line by line with this list, so its order must be the order of printing.
const std::vector<std::string> kNtfsFields = {"oemName",          "bytesPerSector",
                                              "sectorsPerCluster", "bytesPerCluster",
                                              "ntfsTotalSectors", "mftStartCluster",
                                              "mftRecordSize"};

// "result" is not in the list, so callers add one for it: NTFS has 10 drive fields and 7 of its
// own, which makes 18 with the result.
std::vector<std::string> FieldsOf(const std::vector<std::string>& engine) {
  std::vector<std::string> all = kDriveFields;
  all.insert(all.end(), engine.begin(), engine.end());
  return all;
}

// Looked for as a substring of stderr, byte for byte, so any change of wording or punctuation in
// the program must be made here too.
const std::string kUnrecognised =
    std::string(
        "这个驱动器的文件系统无法识别或 \"Trovanto Professional.exe\" 被移动 (或网络连接被断开), "
        "该程序因此无法启动. 关闭该程序并重新启动它. 如果问题仍然存在, 请发送电子邮件到 ") +
    "support@trovanto.example.";

TEST(AnalyzeCli, JsonOfARealImageHoldsEveryField) {
  const CliResult r = RunCli({"analyze", "--json", ImagePath("fat32.img")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto o = ParseOutput(r);
  const std::vector<std::string> fields = FieldsOf(kFatFields);
  // 47 names and the result make 48. The size is taken before any use of o[...], which would add
  // missing names; together with the loop below it shows that there are no extra fields.
  EXPECT_EQ(o.size(), fields.size() + 1);
  for (const std::string& name : fields) EXPECT_TRUE(o.count(name)) << name;
  // Nothing of the other engines' analyses.
  EXPECT_EQ(o.count("mftRecordSize"), 0u);
  EXPECT_EQ(o.count("exfatClusterCount"), 0u);
  EXPECT_EQ(o["result"].text, "1");
  EXPECT_EQ(o["result"].kind, JsonValue::kNumber);
  EXPECT_EQ(o["fsName"].text, "FAT32");
  EXPECT_EQ(o["osFsName"].text, "FAT32");
  EXPECT_EQ(o["clusterLimit"].kind, JsonValue::kNumber);
  EXPECT_EQ(o["clusterLimit"].text, "68530");
  // The id is printed in decimal: 0x32323232 is 842150450.
  EXPECT_EQ(o["volumeId"].text, std::to_string(0x32323232));
  EXPECT_EQ(o["volumeLabel"].kind, JsonValue::kString);
  // The label keeps its padding to the full 11 bytes.
  EXPECT_EQ(o["volumeLabel"].text, "TVOFAT32   ");
  EXPECT_EQ(o["fatMirrored"].text, "true");
  EXPECT_EQ(o["driveLetter"].kind, JsonValue::kString);
  // The letter is not fixed by the test, only its length; the display name must then carry the
  // same one.
  ASSERT_EQ(o["driveLetter"].text.size(), 1u);
  EXPECT_EQ(o["displayName"].text, "fat32.img (" + o["driveLetter"].text + ":)");
  EXPECT_EQ(o["driveType"].text, "3");
}

TEST(AnalyzeCli, TextModeIsOneNameValueLinePerField) {
  const CliResult r = RunCli({"analyze", ImagePath("ntfs.img")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> fields = FieldsOf(kNtfsFields);
  ASSERT_EQ(lines.size(), fields.size() + 1);
  EXPECT_EQ(lines[0], "result\t1");
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_EQ(line.substr(0, line.find('\t')), fields[i]);
    // One tab per line means that neither name nor value contains one, so a reader can split on
    // it.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
  }
  // The newlines at both ends pin the whole line: 4096 does not match 40960, nor a name that
  // merely ends the same way.
  EXPECT_NE(r.out.find("\nfsName\tNTFS\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nmftRecordSize\t1024\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nbytesPerCluster\t4096\n"), std::string::npos);
}

TEST(AnalyzeCli, RefusedVolumePrintsOneObjectAndTheWarning) {
  // fat16.img without its type label on a fixed drive: the type cannot be decided.
  // Its boot-sector label carries a quote, a backslash, terminal control bytes, a
  // Chinese character (UTF-8) and a byte that is not UTF-8.
  TempDir dir;
  std::string bytes = test::ReadFileBytes(ImagePath("fat16.img"));
  ASSERT_GT(bytes.size(), 512u);
  // A hex escape in C++ runs on as long as hex digits follow. Z is none, so \xff ends there; an A
  // in its place would be taken into the escape.
  const std::string label = "Q\"\\\x01\x1b\xE4\xB8\xAD\x7f\xffZ";  // 11 bytes
  ASSERT_EQ(label.size(), 11u);
  // In a FAT16 boot sector the volume label is the 11 bytes at 43 and the type label the 8 bytes
  // at 54. Each replacement is as long as what it replaces, so nothing after it moves.
  bytes.replace(43, 11, label);
  bytes.replace(54, 8, "        ");
  test::WriteFileBytes(dir / "nolabel.img", bytes);

  const CliResult r = RunCli({"analyze", "--json", dir / "nolabel.img"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(kUnrecognised), std::string::npos) << r.err;
  // A refused volume still prints its object on stdout; the refusal shows in the result 0, the
  // exit code and stderr.
  auto o = ParseOutput(r);
  EXPECT_EQ(o["result"].text, "0");
  EXPECT_EQ(o["osFsName"].text, "FAT");
  EXPECT_EQ(o["fsName"].text, "FAT");
  // Control bytes and UTF-8 come back as they were; the stray byte as U+FFFD.
  EXPECT_EQ(o["volumeLabel"].text, "Q\"\\\x01\x1b\xE4\xB8\xAD\x7f\xEF\xBF\xBDZ");

  const CliResult text = RunCli({"analyze", dir / "nolabel.img"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "raw escape byte reaches the terminal";
  // In text mode a backslash is itself written as \x5c, so it cannot be mistaken for the start of
  // an escape. The quote and the Chinese character stay as they are, while 0x7f and the stray 0xff
  // are escaped.
  EXPECT_NE(text.out.find("volumeLabel\tQ\"\\x5c\\x01\\x1b\xE4\xB8\xAD\\x7f\\xffZ\n"),
            std::string::npos)
      << text.out;
}

TEST(AnalyzeCli, PartitionedImageGivesEachVolume) {
  const std::string img = ImagePath("partitioned.img");
  struct Case {
    std::vector<std::string> options;
    const char* fsName;
    const char* hiddenOrMft;  // hiddenSectors of the FAT volume, mftRecordSize of NTFS
  };
  // No option and --partition 1 must give the same volume. The value is passed once as a separate
  // argument and once after an equals sign.
  for (const Case& c : {Case{{}, "FAT16", "2048"}, Case{{"--partition", "1"}, "FAT16", "2048"},
                        Case{{"--partition=2"}, "NTFS", "1024"}}) {
    std::vector<std::string> args{"analyze", "--json", img};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(args);
    SCOPED_TRACE(c.fsName);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto o = ParseOutput(r);
    EXPECT_EQ(o["fsName"].text, c.fsName);
    // Each volume is checked by a field that only its own kind of analysis prints. The std::string
    // makes this a comparison of text, not of pointers.
    EXPECT_EQ(o[c.fsName == std::string("NTFS") ? "mftRecordSize" : "hiddenSectors"].text,
              c.hiddenOrMft);
  }
  const CliResult none = RunCli({"analyze", "--partition", "3", img});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no volume 3"), std::string::npos) << none.err;
}

TEST(AnalyzeCli, UsageErrorsAndSourcesThatCannotBeRead) {
  TempDir dir;
  test::WriteFileBytes(dir / "short.img", std::string(100, '\0'));
  // Nothing ever writes to this fifo, so a plain blocking open for reading would hang; the program
  // has to refuse it by its type.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string img = ImagePath("fat12.img");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;  // part of stderr
  };
  // Exit code 2 stands for a wrong command line, 1 for a source that cannot be used. An empty err
  // matches any stderr, so the rows with code 0 check only the exit code.
  const Case cases[] = {
      {{"analyze"}, 2, "SOURCE is missing"},
      {{"analyze", img, img}, 2, "only one SOURCE"},
      {{"analyze", "--bogus", img}, 2, "unknown option"},
      {{"analyze", img, "--partition"}, 2, "--partition needs a value"},
      {{"analyze", "--partition", "0", img}, 2, "--partition takes a number"},
      {{"analyze", "--partition", "x", img}, 2, "--partition takes a number"},
      {{"analyze", "--oem-codepage", "99999", img}, 2, "unknown OEM code page"},
      {{"analyze", "--oem-codepage=abc", img}, 2, "unknown OEM code page"},
      {{"analyze", "--oem-codepage", "437", "--json", img}, 0, ""},
      {{"analyze", "--", img}, 0, ""},
      {{"analyze", dir / "missing.img"}, 1, "No such file or directory"},
      {{"analyze", dir / "short.img"}, 1, "shorter than one sector"},
      {{"analyze", dir.path()}, 1, "Is a directory"},
      {{"analyze", dir / "fifo"}, 1, "neither an image file nor a block device"},
      {{"analyze", "/dev/null"}, 1, "neither an image file nor a block device"},
  };
  for (const Case& c : cases) {
    // The first row has no second argument to show.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// Runs trovanto-cli as nobody through setpriv; the output files are opened before the
// user changes. -1 when setpriv cannot be started.
CliResult RunCliAsNobody(const std::vector<std::string>& args, const TempDir& dir) {
  // Numeric ids need no lookup of a user name. Clearing the groups keeps root's supplementary
  // groups from giving access. setpriv replaces itself with the program, so the status waited for
  // is the program's own.
  std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                TVO_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers lead into the strings of argv, which must not change or go away before the
  // spawn.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string out = dir / "out", err = dir / "err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child does these in order before setpriv starts, still as root. The program inherits the
  // open descriptors and can write to files it could not open itself.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  CliResult r;
  const int rc = posix_spawnp(&pid, "setpriv", &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns its error number, and the file actions are already released on this path
  // too.
  if (rc != 0) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return r;
  // Death by a signal is reported as a shell does it: SIGSEGV, number 11, gives 139.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after waitpid, when the output is complete.
  r.out = test::ReadFileBytes(out);
  r.err = test::ReadFileBytes(err);
  return r;
}

TEST(AnalyzeCli, ImageThatTheUserMayNotReadIsResultTwo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  bool haveSetpriv = false;
  for (const char* d : {"/usr/bin/setpriv", "/bin/setpriv", "/usr/sbin/setpriv"})
    haveSetpriv = haveSetpriv || access(d, X_OK) == 0;
  if (!haveSetpriv) GTEST_SKIP() << "setpriv is missing";

  TempDir dir;
  // The other user must be able to enter the folder, so that the refusal comes from the image's
  // own mode 0600.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string img = dir / "private.img";
  std::filesystem::copy_file(ImagePath("fat16.img"), img);
  ASSERT_EQ(chmod(img.c_str(), 0600), 0);
  TempDir outDir;  // root's: the output files are opened before setpriv drops root

  const CliResult r = RunCliAsNobody({"analyze", "--json", img}, outDir);
  ASSERT_NE(r.exitCode, -1) << "setpriv did not start";
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto o = ParseOutput(r);
  // Result 2 sets a denied read apart from the 0 of an unrecognised volume; the exit code is 1 for
  // both.
  EXPECT_EQ(o["result"].text, "2");
  // Fatal, because the message looked for next is built from this letter.
  ASSERT_EQ(o["driveLetter"].text.size(), 1u);
  EXPECT_NE(r.err.find("只有管理员能够在驱动器 " + o["driveLetter"].text + ": 上搜索已删除的文件"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(o["bytesPerSector"].text, "0");  // nothing was read
}

}  // namespace
}  // namespace tvo
