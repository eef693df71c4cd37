// End to end over a real volume made by mkntfs and filled through ntfs-3g
// (tests/data/make-ntfs-images.sh): every deleted file is listed under its folder
// and comes back byte for byte, or is flagged for the recovery frame to refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "fs/ntfs/ntfs_entry.h"
#include "fs/ntfs/ntfs_scan.h"
#include "tests/fs/ntfs/scanned_image.h"
#include "tests/support/images.h"

namespace tvo {
namespace {

using test::Content;

// The blank record is filled with values no find has, so that a field the scan
// leaves unset shows.
class NtfsImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FoundEntry b{};
    b.kind = 42;
    b.fileSize = 42;
    b.startSector = 123456789;
    std::strcpy(b.sizeText, "xxxxxxxxxx");
    ASSERT_TRUE(image_.Open(test::ImagePath("ntfs-deleted.img"), &b));
    byPath_ = image_.ByPath();
  }

  // Recovers the entry at path; *data receives what was written.
  int Recover(const std::string& p, std::string* data) { return image_.Recover(p, data); }

  test::ScannedImage image_;
  std::map<std::string, FoundEntry> byPath_;
};

TEST_F(NtfsImageTest, DeletedFilesListedUnderTheirFolders) {
  struct Expect {
    const char* path;
    int kind;
    int depth;
  } cases[] = {
      {"small.txt", 2, 1},
      {"medium.bin", 2, 1},
      {"empty.txt", 2, 1},
      {"fragmented.bin", 2, 1},
      {"sparse.bin", 2, 1},
      {"keep", 3, 1},
      {"keep/gone.txt", 2, 2},
      {"tree", 4, 1},
      {"tree/a", 4, 2},
      {"tree/a/b", 4, 3},
      {"tree/a/b/deep.txt", 2, 4},
      {"tree/a/b/zero.dat", 2, 4},
      {"tree/a/x.bin", 2, 3},
      {"tree/c.txt", 2, 2},
      {"comp", 3, 1},
      {"comp/packed.txt", 2, 2},
      {"filler/z1", 2, 2},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.path);
    auto it = byPath_.find(e.path);
    ASSERT_NE(it, byPath_.end());
    EXPECT_EQ(it->second.kind, e.kind);
    EXPECT_EQ(it->second.depth, e.depth);
    EXPECT_EQ(it->second.orphaned, 0);
  }
  // Live files are not listed, and folders without a deleted file are pruned.
  EXPECT_EQ(byPath_.count("live.txt"), 0u);
  EXPECT_EQ(byPath_.count("keep/stays.txt"), 0u);
  EXPECT_EQ(byPath_.count("filler/z0"), 0u);
  EXPECT_EQ(byPath_.count("$MFT"), 0u);
  EXPECT_EQ(ntfs::NtfsDataOf(byPath_["small.txt"]).resident, 1);
  EXPECT_EQ(ntfs::NtfsDataOf(byPath_["medium.bin"]).resident, 0);
  EXPECT_EQ(byPath_["medium.bin"].fileSize, 50000u);
  EXPECT_EQ(byPath_["comp/packed.txt"].dataFlags, 1);
  EXPECT_EQ(byPath_["sparse.bin"].dataFlags, 4);
  EXPECT_EQ(byPath_["fragmented.bin"].dataFlags, 0);
  EXPECT_EQ(NtfsScanStatus(image_.Scan()), NtfsScanResult::kScanned);
}

TEST_F(NtfsImageTest, RecoveredByteForByte) {
  struct Expect {
    const char* path;
    std::string data;
  } cases[] = {
      {"small.txt", Content(10, 300)},
      {"medium.bin", Content(11, 50000)},
      {"empty.txt", ""},
      {"keep/gone.txt", Content(12, 700)},
      {"fragmented.bin", Content(13, 90000)},
      {"tree/a/b/deep.txt", Content(20, 2000)},
      {"tree/a/x.bin", Content(21, 20000)},
      {"tree/c.txt", Content(22, 100)},
      {"tree/a/b/zero.dat", ""},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.path);
    std::string data;
    EXPECT_EQ(Recover(e.path, &data), 1);
    EXPECT_EQ(data.size(), e.data.size());
    EXPECT_TRUE(data == e.data);
  }
}

TEST_F(NtfsImageTest, FolderRecordHasNoData) {
  std::string data;
  EXPECT_EQ(Recover("tree/a", &data), 3);
}

}  // namespace
}  // namespace tvo
