// The free clusters of a volume from its $Bitmap: on crafted bitmaps (padding,
// a bitmap shorter than the volume, batches), and on the real volumes against what
// The Sleuth Kit's blkls lists as unallocated.
#include <gtest/gtest.h>

#include <set>

#include "fs/ntfs/free_clusters.h"
#include "fs/ntfs/ntfs_state.h"
#include "tests/fs/ntfs/ntfs_builder.h"
#include "tests/fs/ntfs/scanned_image.h"
#include "tests/support/images.h"

namespace tvo::ntfs {
namespace {

using test::Bytes;
using test::NtfsVolumeBuilder;
using test::RecordBuilder;

constexpr uint32_t kC = NtfsVolumeBuilder::kCluster;

// Every extent, asked for maxExtents at a time from cluster `from` on.
std::vector<ClusterExtent> AllExtents(EngineScan& s, uint64_t from, size_t maxExtents) {
  std::vector<ClusterExtent> out;
  for (size_t calls = 0; calls < 100000; ++calls) {
    const size_t before = out.size();
    if (!s.FreeExtents(from, maxExtents, &out)) {
      EXPECT_EQ(out.size(), before) << "a call that found nothing added something";
      break;
    }
    EXPECT_LE(out.size() - before, maxExtents);
    from = out.back().first + out.back().count;
  }
  return out;
}

std::string Text(const std::vector<ClusterExtent>& extents) {
  std::string s;
  for (const ClusterExtent& e : extents)
    s += std::to_string(e.first) + "+" + std::to_string(e.count) + " ";
  return s;
}

// A volume of 1024 clusters whose $Bitmap holds bitmap, resident or in clusters
// 600.. of the volume.
class BitmapTest : public ::testing::Test {
 protected:
  void Mount(const Bytes& bitmap, bool resident) {
    RecordBuilder r(1024, 1);
    r.StandardInfo(1).FileName(5, u"$Bitmap");
    if (resident) {
      r.ResidentData(bitmap);
    } else {
      const uint64_t clusters = (bitmap.size() + kC - 1) / kC;
      r.NonResidentData({{clusters, 600}}, clusters * kC, bitmap.size(), bitmap.size());
      b_.PutBytes(600 * kC, bitmap);
    }
    b_.PutRecord(kBitmapRecord, r.Disk());
    h_.scan.source = b_.Mount(&v_);
    h_.scan.volume = &v_;
  }
  EngineScan& State() { return NtfsState(h_.scan); }

  NtfsVolumeBuilder b_{1024, 32};
  VolumeInfo v_;
  test::ScanHarness h_;
};

TEST_F(BitmapTest, RunsOfFreeClustersInBatches) {
  // Clusters in use: 0-9, 12, 20-23, 64-1000 (bytes of 0xFF), 1023; bits past the
  // volume's 1024 clusters set as padding.
  Bytes bitmap(136, 0);
  auto use = [&](uint64_t first, uint64_t end) {
    for (uint64_t c = first; c < end; ++c) bitmap[c / 8] |= static_cast<uint8_t>(1 << (c % 8));
  };
  use(0, 10);
  use(12, 13);
  use(20, 24);
  use(64, 1001);
  use(1023, 136 * 8);
  for (bool resident : {true, false}) {
    SCOPED_TRACE(resident ? "resident" : "in clusters");
    b_ = NtfsVolumeBuilder(1024, 32);
    h_.scan.engineState.reset();
    Mount(bitmap, resident);
    const std::string all = "10+2 13+7 24+40 1001+22 ";
    for (size_t batch : {1, 2, 64}) EXPECT_EQ(Text(AllExtents(State(), 0, batch)), all) << batch;
    // From inside a run, and from past the last one.
    EXPECT_EQ(Text(AllExtents(State(), 30, 64)), "30+34 1001+22 ");
    std::vector<ClusterExtent> out = {{7, 7}};
    EXPECT_FALSE(State().FreeExtents(1023, 5, &out));
    EXPECT_FALSE(State().FreeExtents(5000, 5, &out));
    EXPECT_EQ(out.size(), 1u) << "out unchanged";
  }
}

TEST_F(BitmapTest, ClustersPastTheBitmapAreNotFree) {
  // 64 bytes of bitmap for 1024 clusters: the last 512 clusters have no bit.
  Mount(Bytes(64, 0), true);
  EXPECT_EQ(Text(AllExtents(State(), 0, 8)), "0+512 ");
}

// A sector of the bitmap that cannot be read says nothing of its clusters: they are
// not free (the sector would read as zeros, all free).
TEST_F(BitmapTest, BitmapSectorThatCannotBeReadIsNotFree) {
  // 8192 clusters, all free, in 1024 bytes at cluster 600: its second sector (the
  // bits of clusters 4096..8191) cannot be read.
  b_ = NtfsVolumeBuilder(8192, 32);
  Mount(Bytes(1024, 0), false);
  h_.scan.source =
      std::make_shared<test::BadSectorSource>(h_.scan.source, 600 * kC + 512, 600 * kC + 1024);
  h_.scan.engineState.reset();
  EXPECT_EQ(Text(AllExtents(State(), 0, 8)), "0+4096 ");
}

TEST_F(BitmapTest, NoBitmapRecord) {
  h_.scan.source = b_.Mount(&v_);
  h_.scan.volume = &v_;
  std::vector<ClusterExtent> out;
  EXPECT_FALSE(State().FreeExtents(0, 8, &out));
  EXPECT_TRUE(out.empty());
}

TEST(FreeClustersOfRealVolumes, SameAsBlkls) {
  if (!test::HaveTool("blkls")) GTEST_SKIP() << "blkls (sleuthkit) is not installed: not compared";
  for (const char* name : {"ntfs.img", "ntfs-deleted.img", "ntfs-modern.img"}) {
    SCOPED_TRACE(name);
    const std::string image = test::ImagePath(name);
    const std::optional<std::set<uint64_t>> expected = test::BlklsUnallocated(image);
    ASSERT_TRUE(expected && !expected->empty());
    test::ScannedImage s;
    ASSERT_TRUE(s.Open(image));
    EngineScan& state = NtfsState(s.Scan());
    EXPECT_EQ(state.Clusters().first, 0u);
    EXPECT_EQ(state.Clusters().end, s.Volume().clusterCount);
    const std::set<uint64_t> got = test::FreeClusters(state, 100);
    EXPECT_TRUE(got == *expected) << got.size() << " free clusters, blkls lists "
                                  << expected->size();
  }
}

}  // namespace
}  // namespace tvo::ntfs
