// A real volume as ntfs-3g writes it with compression and on a full disk
// (tests/data/make-ntfs-modern-image.sh): compressed and sparse files, a file whose
// runs and name live in extension records, a folder whose name does.
#include <gtest/gtest.h>

#include "tests/fs/ntfs/read_back.h"
#include "tests/fs/ntfs/scanned_image.h"
#include "tests/support/images.h"

namespace tvo {
namespace {

using test::Content;

class NtfsModernTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.Open(test::ImagePath("ntfs-modern.img"))); }
  test::ScannedImage s_;
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }

TEST_F(NtfsModernTest, CompressedAndSparseFilesRecovered) {
  std::string sparse = Zeros(100 << 10) + Content(34, 5000) + Zeros(200 << 10) + Content(35, 10);
  sparse.resize(400 << 10, '\0');
  const struct {
    const char* path;
    std::string data;
    bool holes;  // the output takes less room than its size
  } cases[] = {
      {"comp/text.txt", Content(30, 120000), false},
      {"comp/holes.bin", Content(31, 65536) + Zeros(131072) + Content(32, 5000), true},
      {"comp/tiny.txt", Content(33, 3000), false},
      {"sparse.bin", sparse, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(s_.Has(c.path));
    std::string data;
    uint64_t allocated = 0;
    EXPECT_EQ(s_.Recover(c.path, &data, &allocated), 1);
    EXPECT_EQ(data.size(), c.data.size());
    EXPECT_TRUE(data == c.data);
    if (c.holes) {
      EXPECT_LT(allocated, c.data.size());
    }
  }
  EXPECT_EQ(s_.At("comp/text.txt").dataFlags, 1);
  // Units stored whole because they do not compress.
  std::string data;
  EXPECT_EQ(s_.Recover("comp/noise.bin", &data), 1);
  EXPECT_EQ(data.size(), 70000u);
}

// The reader gives any part of a file as its recovery has it: compressed units
// decoded on demand, sparse runs, stored units, runs named by extension records.
TEST_F(NtfsModernTest, ReadsAtOddOffsetsGiveTheRecoveredBytes) {
  for (const char* path : {"comp/text.txt", "comp/holes.bin", "comp/tiny.txt", "comp/noise.bin",
                           "sparse.bin", "big.bin"}) {
    SCOPED_TRACE(path);
    std::string whole;
    ASSERT_EQ(s_.Recover(path, &whole), 1);
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> data = s_.Data(path, &refused);
    ASSERT_NE(data, nullptr);
    test::ExpectReadsAtAnyOffset(*data, whole);
    EXPECT_EQ(data->Stop(), RecoverBase::kRecovered);
  }
}

TEST_F(NtfsModernTest, FileInExtensionRecordsListedAndRecovered) {
  ASSERT_TRUE(s_.Has("big.bin"));
  const FoundEntry& e = s_.At("big.bin");
  EXPECT_EQ(e.kind, kKindDeletedFile);
  EXPECT_EQ(e.depth, 1);
  EXPECT_EQ(e.dataFlags, 0) << "every extension record is there: \"良好\"";
  EXPECT_GT(e.fileSize, 2u << 20);
  EXPECT_EQ(e.modified.known, 1u) << "the times of its $STANDARD_INFORMATION";
  std::string data;
  EXPECT_EQ(s_.Recover("big.bin", &data), 1);
  EXPECT_EQ(data.size(), e.fileSize);
  EXPECT_TRUE(data == Content(50, e.fileSize));
}

TEST_F(NtfsModernTest, FolderNamedFromItsExtensionRecord) {
  // Every second file of fill/ was deleted; the folder's name lives in an
  // extension record.
  size_t listed = 0;
  for (const auto& [path, e] : s_.ByPath())
    if (path.rfind("fill/f", 0) == 0 && e.kind == kKindDeletedFile) ++listed;
  // So many records that $MFT's own runs go on in an extension record: the files
  // in its later records are there too.
  EXPECT_GT(listed, 3000u);
  EXPECT_TRUE(s_.Has("fill/f06175.bin"));
  // (Their clusters now hold big.bin.)
  ASSERT_TRUE(s_.Has("fill/f00021.bin"));
  EXPECT_EQ(s_.At("fill/f00021.bin").fileSize, 1000u);
  EXPECT_FALSE(s_.Has("fill/f00020.bin"));
}

}  // namespace
}  // namespace tvo
