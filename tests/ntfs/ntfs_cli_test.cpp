// trovanto-cli scan and recover over the real NTFS image.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

// Without the i / 251 term the bytes would repeat every 256, and swapped clusters would still look
// right. For seed 12, byte 0 is 12, byte 1 is 19 and byte 251 is (1757 + 1 + 12) & 0xFF = 234.
std::string Content(int seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return s;
}

TEST(NtfsCli, ScanJsonCarriesTheNtfsFields) {
  const auto r = test::RunCli({"scan", test::ImagePath("ntfs-deleted.img"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string gone, packed;
  std::istringstream in(r.out);
  // Each entry stands on its own line, so a line found by its path holds that entry's fields. A
  // path not found leaves the string empty, and the checks below fail.
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"path\":\"keep/gone.txt\"") != std::string::npos) gone = line;
    if (line.find("\"path\":\"comp/packed.txt\"") != std::string::npos) packed = line;
  }
  EXPECT_NE(gone.find("\"mftRecordNumber\":70"), std::string::npos) << gone;
  EXPECT_NE(gone.find("\"fileSize\":700"), std::string::npos) << gone;
  EXPECT_NE(gone.find("\"orphaned\":0"), std::string::npos) << gone;
  EXPECT_NE(packed.find("\"ntfsDataFlags\":1"), std::string::npos) << packed;
  EXPECT_NE(packed.find("\"ntfsResident\":0"), std::string::npos) << packed;
}

TEST(NtfsCli, RecoverAllWithPaths) {
  test::TempDir out;
  const auto r = test::RunCli({"recover", test::ImagePath("ntfs-deleted.img"), "--to",
                               out.path(), "--all", "--keep-paths"});
  // Two refused files make the exit code 1, yet the others are still written and compared below.
  EXPECT_EQ(r.exitCode, 1) << "the compressed and the sparse file are refused\n" << r.err;
  EXPECT_EQ(test::ReadFileBytes(out / "fragmented.bin"), Content(13, 90000));
  EXPECT_EQ(test::ReadFileBytes(out / "tree/a/b/deep.txt"), Content(20, 2000));
  EXPECT_EQ(test::ReadFileBytes(out / "keep/gone.txt"), Content(12, 700));
  // Each refused file is reported as its path, a tab and its result code: 30 for the compressed
  // one, 32 for the sparse one.
  EXPECT_NE(r.out.find("comp/packed.txt\t30"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sparse.bin\t32"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tvo
