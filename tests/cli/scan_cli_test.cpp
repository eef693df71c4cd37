// trovanto-cli scan on the real test images: the records as other programs read
// them, the exit codes and what goes to stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::RunCli;

// The image's drive letter follows the host's drives (a loop device of another
// program takes C:): the texts are compared with the letter as "C".
std::string AsDriveC(const std::string& err) {
  std::string out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 2 && line[0] >= 'A' && line[0] <= 'Z' && line[1] == ':') line[0] = 'C';
    out += line + "\n";
  }
  return out;
}

// The text listing's modified column is local time: UTC for the tests.
void UseUtc() { setenv("TZ", "UTC0", 1); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1)
    out.push_back(line.substr(begin, tab - begin));
  out.push_back(line.substr(begin));
  return out;
}

// The line whose last field (the path) is path; empty when none.
std::vector<std::string> RecordWithPath(const std::vector<std::string>& lines,
                                        const std::string& path) {
  for (const std::string& l : lines) {
    std::vector<std::string> f = Fields(l);
    if (f.back() == path) return f;
  }
  return {};
}

TEST(ScanCli, TextRecordsOfTheDemoVolume) {
  UseUtc();
  const std::string demo = test::ImagePath("demo-fat16.img");
  test::CliResult r = RunCli({"scan", demo, "--all-records"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 8u) << lines[i];
    EXPECT_EQ(f[0], std::to_string(i));
  }
  EXPECT_EQ(Fields(lines.front()),
            (std::vector<std::string>{"0", "0", "3", "", "xxxxxxxxxx", "0", "", "drive"}));
  EXPECT_EQ(Fields(lines.back())[7], "scan2 d");
  EXPECT_EQ(Fields(lines.back())[1], "1");
  EXPECT_EQ(RecordWithPath(lines, "DOCS/Quarterly Report 2025 (final).txt"),
            (std::vector<std::string>{"2", "2", "2", "良好", "5000", "31", "2025-01-01 00:00:00",
                                      "DOCS/Quarterly Report 2025 (final).txt"}));
  // The sentinel is a record of its own and never part of a path.
  EXPECT_EQ(RecordWithPath(lines, "last D")[1], "1");
  for (const std::string& l : lines) EXPECT_EQ(l.find("last D/"), std::string::npos) << l;
  // A deleted folder tree, its files below it.
  EXPECT_EQ(RecordWithPath(lines, "?RCHIVE/?024/one byte.txt")[4], "1");

  // stderr: the status texts and the start notice, in order.
  EXPECT_NE(AsDriveC(r.err).find(
                "C: 首次 FAT 扫描正在进行...\nC: 的首次扫描完成.\n程序已经为与用户交流准备就绪.\n"
                "现在开始在后台进行扫描以搜索大量的文件.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(AsDriveC(r.err).find("C: 的所有扫描完成.\n"), std::string::npos) << r.err;
}

TEST(ScanCli, JsonRecords) {
  UseUtc();
  test::CliResult r =
      RunCli({"scan", test::ImagePath("demo-fat16.img"), "--json", "--all-records"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u);
  // The drive table's index, like the letter, follows the host's drives.
  const std::string record =
      std::regex_replace(lines[2], std::regex("\"volumeIndex\":[0-9]+"), "\"volumeIndex\":0");
  EXPECT_EQ(
      record,
      "{\"index\":2,\"depth\":2,\"kind\":2,\"name\":\"Quarterly Report 2025 (final).txt\","
      "\"path\":\"DOCS/Quarterly Report 2025 (final).txt\",\"fileSize\":5000,\"sizeText\":\"5000\","
      "\"startCluster\":31,\"startSector\":156,\"attributes\":32,\"conditionFair\":0,"
      "\"condition\":\"良好\",\"ntfsDataFlags\":0,\"ntfsResident\":0,\"orphaned\":0,"
      "\"mftRecordNumber\":0,\"volumeIndex\":0,\"modified\":\"2025-01-01T00:00:00Z\","
      "\"accessed\":\"2025-01-01T00:00:00Z\"}");
  EXPECT_EQ(lines[0].rfind(
                "{\"index\":0,\"depth\":0,\"kind\":3,\"name\":\"drive\",\"path\":\"drive\",", 0),
            0u);
  EXPECT_NE(lines.back().find("\"name\":\"scan2 d\""), std::string::npos);
  // Folders show no condition.
  EXPECT_NE(lines[1].find("\"condition\":\"\""), std::string::npos) << lines[1];
}

// The listing: every find with its table index, none of the table's own records.
TEST(ScanCli, ListingLeavesOutTheInternalRecords) {
  const std::string demo = test::ImagePath("demo-fat16.img");
  std::vector<std::string> all = Lines(RunCli({"scan", demo, "--all-records"}).out);
  test::CliResult r = RunCli({"scan", demo});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> listed = Lines(r.out);
  std::vector<std::string> expected;
  bool secondScan = false;
  for (const std::string& line : all) {
    std::vector<std::string> f = Fields(line);
    const int kind = std::stoi(f[2]);
    secondScan = secondScan || f[7] == "last D";
    // The second scan's last record under test (the demo volume has no name of
    // its own like it).
    const bool underTest = secondScan && f[7] == "xxx";
    if (f[0] == "0" || kind >= 10 || underTest) continue;
    // A folder's size is a filler of the table; the listing shows none.
    if (kind != 2) f[4].clear();
    std::string back = f[0];
    for (size_t k = 1; k < f.size(); ++k) back += "\t" + f[k];
    expected.push_back(back);
  }
  EXPECT_EQ(listed, expected);
  for (const std::string& name : {"drive", "last D", "scan2 d", "xxx"})
    EXPECT_TRUE(RecordWithPath(listed, name).empty()) << name;
  EXPECT_FALSE(RecordWithPath(listed, "?RCHIVE/?024/one byte.txt").empty());

  test::CliResult json = RunCli({"scan", demo, "--json"});
  ASSERT_EQ(Lines(json.out).size(), expected.size());
  EXPECT_EQ(Lines(json.out).front().rfind("{\"index\":1,", 0), 0u) << json.out;
}

TEST(ScanCli, OptionsChangeWhatIsScanned) {
  const std::string demo = test::ImagePath("demo-fat16.img");
  // Without long names the short names stand.
  test::CliResult shortNames = RunCli({"scan", demo, "--no-long-names"});
  ASSERT_EQ(shortNames.exitCode, 0) << shortNames.err;
  std::vector<std::string> lines = Lines(shortNames.out);
  EXPECT_FALSE(RecordWithPath(lines, "DOCS/QUARTE~1.TXT").empty()) << shortNames.out;
  EXPECT_TRUE(RecordWithPath(lines, "DOCS/Quarterly Report 2025 (final).txt").empty());

  // Without the second scan: the same every time, and no second-scan texts.
  test::CliResult a = RunCli({"scan", demo, "--no-second-scan", "--all-records"});
  test::CliResult b = RunCli({"scan", demo, "--no-second-scan", "--all-records"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err.find("二次扫描"), std::string::npos) << a.err;
  EXPECT_EQ(a.err.find("的所有扫描完成"), std::string::npos) << a.err;
  std::vector<std::string> first = Lines(a.out);
  ASSERT_FALSE(RecordWithPath(first, "last D").empty());
  // Everything up to the sentinel is the first scan's, as with the second scan.
  std::vector<std::string> full = Lines(RunCli({"scan", demo, "--all-records"}).out);
  size_t sentinel = std::stoul(RecordWithPath(first, "last D")[0]);
  ASSERT_GT(full.size(), sentinel);
  for (size_t i = 0; i <= sentinel; ++i) EXPECT_EQ(first[i], full[i]);
}

TEST(ScanCli, NtfsRecordsShowTheirSector) {
  test::CliResult r = RunCli({"scan", test::ImagePath("ntfs-deleted.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  std::vector<std::string> gone = RecordWithPath(lines, "keep/gone.txt");
  ASSERT_EQ(gone.size(), 8u) << r.out;
  EXPECT_EQ(gone[3], "良好");
  EXPECT_EQ(RecordWithPath(lines, "comp/packed.txt")[3], "良好");
  EXPECT_NE(AsDriveC(r.err).find("C: NTFS 扫描完成.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("程序已经为与用户交流准备就绪"), std::string::npos) << r.err;
}

// No free cluster: the second scan appends "scan2 dummy" behind the end entry at
// once, and the scan still ends, visibly.
TEST(ScanCli, VolumeWithoutFreeClusters) {
  test::TempDir dir;
  std::string bytes = test::ReadFileBytes(test::ImagePath("fat12.img"));
  ASSERT_GT(bytes.size(), 512u);
  const auto u8 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])); };
  const size_t reserved = u8(14) | u8(15) << 8, fats = u8(16), perFat = u8(22) | u8(23) << 8;
  for (size_t f = 0; f < fats; ++f)
    for (size_t at = (reserved + f * perFat) * 512 + 3; at < (reserved + (f + 1) * perFat) * 512;
         ++at)
      bytes[at] = '\xFF';
  test::WriteFileBytes(dir / "full.img", bytes);
  for (int run = 0; run < 3; ++run) {
    test::CliResult r = RunCli({"scan", dir / "full.img", "--all-records"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[lines.size() - 2])[7], "scan2 d");
    EXPECT_EQ(Fields(lines.back())[7], "scan2 dummy");
    EXPECT_NE(AsDriveC(r.err).find("C: 的所有扫描完成.\n"), std::string::npos) << r.err;
  }
}

TEST(ScanCli, ExitCodes) {
  test::TempDir dir;
  // An image whose FAT type cannot be decided: the status text and the box.
  std::string bytes = test::ReadFileBytes(test::ImagePath("demo-fat16.img"));
  ASSERT_GT(bytes.size(), 62u);
  bytes.replace(54, 8, "        ");
  test::WriteFileBytes(dir / "odd.img", bytes);
  test::CliResult odd = RunCli({"scan", dir / "odd.img"});
  EXPECT_EQ(odd.exitCode, 1);
  EXPECT_TRUE(odd.out.empty());
  EXPECT_NE(AsDriveC(odd.err).find("C: 无法访问\n"), std::string::npos) << odd.err;
  EXPECT_NE(odd.err.find("请发送电子邮件到 "), std::string::npos) << odd.err;

  // Nothing found is a scan that ran.
  test::WriteFileBytes(dir / "zeros.img", std::string(64 * 1024, '\0'));
  test::CliResult zeros = RunCli({"scan", dir / "zeros.img"});
  EXPECT_EQ(zeros.exitCode, 0) << zeros.err;
  EXPECT_EQ(zeros.out, "");

  EXPECT_EQ(RunCli({"scan", dir / "missing.img"}).exitCode, 1);

  // An NTFS volume whose first table record cannot be repaired (its fixup array
  // at offset 768), nor its copy in $MFTMirr: the scan fails with the drive's error
  // note; recover cannot scan it.
  bytes = test::ReadFileBytes(test::ImagePath("ntfs-deleted.img"));
  const auto byte = [&](size_t at) {
    return static_cast<uint64_t>(static_cast<uint8_t>(bytes[at]));
  };
  for (size_t field : {48, 56}) {
    uint64_t cluster = 0;
    for (size_t i = 0; i < 8; ++i) cluster |= byte(field + i) << (8 * i);
    const size_t record0 = static_cast<size_t>(cluster * (byte(11) | byte(12) << 8) * byte(13));
    ASSERT_LT(record0 + 6, bytes.size());
    bytes[record0 + 4] = 0x00;
    bytes[record0 + 5] = 0x03;
  }
  test::WriteFileBytes(dir / "badmft.img", bytes);
  test::CliResult badMft = RunCli({"scan", dir / "badmft.img"});
  EXPECT_EQ(badMft.exitCode, 1);
  EXPECT_TRUE(badMft.out.empty()) << badMft.out;
  EXPECT_NE(badMft.err.find("尝试扫描该驱动器时出现错误 (错误代码 10).\n"), std::string::npos)
      << badMft.err;
  EXPECT_EQ(RunCli({"recover", dir / "badmft.img", "--to", dir / "out", "--all"}).exitCode, 2);
  EXPECT_EQ(RunCli({"scan", test::ImagePath("ntfs.img")}).exitCode, 0);
  struct Usage {
    std::vector<std::string> args;
  };
  for (const Usage& u : {Usage{{"scan"}}, Usage{{"scan", dir / "zeros.img", "--bogus"}},
                         Usage{{"scan", dir / "zeros.img", "--partition", "0"}},
                         Usage{{"scan", dir / "zeros.img", "--oem-codepage", "x"}},
                         Usage{{"scan", dir / "zeros.img", dir / "zeros.img"}}}) {
    test::CliResult r = RunCli(u.args);
    EXPECT_EQ(r.exitCode, 2) << u.args.back();
    EXPECT_NE(r.err.find("Usage: trovanto-cli scan"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tvo
