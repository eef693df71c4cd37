// trovanto-cli scan and recover over the real NTFS image.
#include <gtest/gtest.h>

#include <sstream>

#include "fs/ntfs/attributes.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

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
  const auto r = test::RunCli({"recover", test::ImagePath("ntfs-deleted.img"), "--to", out.path(),
                               "--all", "--keep-paths"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(out / "fragmented.bin"), Content(13, 90000));
  EXPECT_EQ(test::ReadFileBytes(out / "tree/a/b/deep.txt"), Content(20, 2000));
  EXPECT_EQ(test::ReadFileBytes(out / "keep/gone.txt"), Content(12, 700));
  EXPECT_EQ(test::ReadFileBytes(out / "comp/packed.txt"), Content(30, 65536));
  std::string sparse(1 << 20, '\0');
  sparse += "end of a sparse file\n";
  EXPECT_EQ(test::ReadFileBytes(out / "sparse.bin"), sparse);
}

// A stream is written as "file_stream" beside its file; both names of a record a
// hard link left in another folder come back there.
TEST(NtfsCli, RecoverStreamsAndLinks) {
  test::TempDir out;
  const auto r = test::RunCli({"recover", test::ImagePath("ntfs-streams.img"), "--to", out.path(),
                               "--all", "--keep-paths"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(out / "report.docx"), Content(1, 20000));
  EXPECT_EQ(test::ReadFileBytes(out / "report.docx_Zone.Identifier"),
            "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_EQ(test::ReadFileBytes(out / "comp/packed.txt_side"), Content(7, 90000));
  EXPECT_EQ(test::ReadFileBytes(out / "Links/second name.dat"), Content(10, 10000));
  EXPECT_EQ(test::ReadFileBytes(out / "L2/other.bin"), Content(11, 5000));
}

// A deleted file whose parent folder is newer than the file: the file goes under
// a folder reconstructed from the parent's record number, and its path shows it.
TEST(NtfsCli, ReconstructedFolderInThePath) {
  ntfs::RecordContext ctx;
  std::string img = test::ReadFileBytes(test::ImagePath("ntfs-deleted.img"));
  ASSERT_GT(img.size(), 1u << 20);
  uint64_t mft = 0;
  for (int i = 7; i >= 0; --i) mft = mft << 8 | static_cast<uint8_t>(img[48 + i]);
  const size_t at = mft * 4096 + 70 * 1024;  // keep/gone.txt, parent 65 "keep"
  std::vector<uint8_t> rec(img.begin() + at, img.begin() + at + 1024);
  ntfs::LoadRecordHeader(ctx, rec);
  ASSERT_TRUE(ntfs::ApplyFixups(ctx, rec));
  ASSERT_TRUE(ntfs::FindAttribute(ctx, rec, 0x30));
  const size_t value = ctx.attrCursor + ctx.attr.valueOffset;
  const size_t access = value + 32;
  ASSERT_LT(access % 512, 502u);  // not under a block's last word
  ASSERT_LT((value + 6) % 512, 509u);
  // Last access long before the folder was made, and the parent named with another
  // sequence number than the folder's record has now: the record was reused.
  for (int i = 0; i < 8; ++i) img[at + access + i] = static_cast<char>(i == 0 ? 0x10 : 0);
  img[at + value + 6] = 0x07;
  img[at + value + 7] = 0;
  test::TempDir dir;
  test::WriteFileBytes(dir / "patched.img", img);
  const auto r = test::RunCli({"scan", dir / "patched.img", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string folder, file;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"path\":\"65\"") != std::string::npos) folder = line;
    if (line.find("\"path\":\"65/gone.txt\"") != std::string::npos) file = line;
  }
  EXPECT_NE(folder.find("\"orphaned\":1"), std::string::npos) << r.out;
  EXPECT_NE(folder.find("\"kind\":4"), std::string::npos) << folder;
  EXPECT_NE(file.find("\"mftRecordNumber\":70"), std::string::npos) << file;
  EXPECT_EQ(r.out.find("\"path\":\"keep\""), std::string::npos) << "keep holds nothing now";
}

}  // namespace
}  // namespace tvo
