// The free clusters of a volume as the engine answers them (FreeExtents), in batches
// and in order: on crafted tables, and on real volumes against The Sleuth Kit's
// blkls, which lists the unallocated sectors of the same image.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fs/fat/free_clusters.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/images.h"

namespace tvo::test {
namespace {

// Every free cluster that FreeExtents gives from cluster 0 on, asked batch by batch
// (batch extents at a time); the extents must ascend, apart from each other.
std::vector<uint64_t> FreeClustersInBatches(FatScanState& state, size_t batch) {
  std::vector<uint64_t> clusters;
  std::vector<ClusterExtent> extents;
  uint64_t from = 0;
  while (true) {
    extents.clear();
    if (!state.FreeExtents(from, batch, &extents)) break;
    EXPECT_LE(extents.size(), batch);
    for (const ClusterExtent& e : extents) {
      EXPECT_GT(e.count, 0u);
      // A run is never cut: the next extent starts after a cluster in use.
      if (!clusters.empty()) EXPECT_GT(e.first, clusters.back() + 1);
      for (uint64_t c = e.first; c < e.first + e.count; ++c) clusters.push_back(c);
    }
    from = extents.back().first + extents.back().count;
  }
  return clusters;
}

// A FAT16 volume whose free clusters are 3-5, 8, 10-12 and, from 300 on, every
// third cluster; the rest is in use.
FatImage PatternVolume() {
  FatImage img(FatKind::k16, 1 + 2 * 8 + 4 + 600, 1, 8);
  for (uint32_t c = 2; c < img.Geo().clusterLimit; ++c) {
    const bool free =
        (c >= 3 && c <= 5) || c == 8 || (c >= 10 && c <= 12) || (c >= 300 && c % 3 == 0);
    if (!free) img.SetFat(c, 0xFFFF);
  }
  return img;
}

TEST(FreeExtents, BatchesAscendAndStartAtTheClusterAsked) {
  ScanHarness h;
  FatImage img = PatternVolume();
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatScanState& state = State(h);
  struct Case {
    uint64_t from;
    size_t max;
    std::vector<ClusterExtent> want;
  };
  const std::vector<Case> cases = {
      {0, 2, {{3, 3}, {8, 1}}},  // below the first data cluster
      {4, 1, {{4, 2}}},          // inside a run: from there on
      {9,
       10,
       {{10, 3},
        {300, 1},
        {303, 1},
        {306, 1},
        {309, 1},
        {312, 1},
        {315, 1},
        {318, 1},
        {321, 1},
        {324, 1}}},
      {img.Geo().clusterLimit, 5, {}},  // past the last cluster
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<ClusterExtent> out{{7, 7}};  // appended to, never cleared
    EXPECT_EQ(state.FreeExtents(c.from, c.max, &out), !c.want.empty());
    ASSERT_EQ(out.size(), 1 + c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(out[1 + i].first, c.want[i].first) << i;
      EXPECT_EQ(out[1 + i].count, c.want[i].count) << i;
    }
  }
  // Batches of any size give the same clusters, and so does the cursor.
  const std::vector<uint64_t> one = FreeClustersInBatches(state, 1);
  EXPECT_EQ(FreeClustersInBatches(state, 1000), one);
  FatFreeClusterCursor cursor(state);
  std::vector<uint64_t> asked;
  for (uint64_t c = cursor.NextFree(0); c < cursor.End(); c = cursor.NextFree(c + 1))
    asked.push_back(c);
  EXPECT_EQ(asked, one);
  EXPECT_EQ(one.size(), 7u + (img.Geo().clusterLimit - 300 + 2) / 3);
}

TEST(FreeExtents, TheFat1216CopyIsReadAgainAfterTheFirstScanGaveItBack) {
  ScanHarness h;
  FatImage img = PatternVolume();
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  Volume(h).ReleaseTable();
  std::vector<ClusterExtent> out;
  ASSERT_TRUE(State(h).FreeExtents(0, 1, &out));
  EXPECT_EQ(out[0].first, 3u);
  EXPECT_EQ(out[0].count, 3u);
}

// Once three table reads have failed, every cluster is free to the scans' lookups;
// the cursor's answers follow from then on, also for a batch it fetched before.
TEST(FatFreeClusterCursor, AnswersAsTheLookupsOnceTheTableIsGivenUp) {
  ScanHarness h;
  FatImage img(FatKind::k32, 8000, 1, 64);
  // The table is taken from the image's last eight sectors: clusters 0..1023 can be
  // looked up there (5 and 8 in use), the sectors of the others lie past the end.
  const uint32_t table = 8000 - 8;
  for (uint32_t c : {5u, 8u})
    for (int b = 0; b < 4; ++b) img.bytes[table * 512 + c * 4 + b] = b == 3 ? 0x0F : 0xFF;
  VolumeInfo v = img.Register(h.drives);
  ChangeGeometry(v, [&](FatGeometry& g) { g.firstFatSector = g.activeFatSector = table; });
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  FatFreeClusterCursor cursor(State(h));
  EXPECT_FALSE(cursor.IsFree(5));
  EXPECT_TRUE(cursor.IsFree(6));
  EXPECT_TRUE(cursor.IsFree(5000));  // its entry cannot be read: free, as a lookup takes it
  EXPECT_EQ(vol.ReadErrors(), 0);    // the cursor counts no read error
  for (int i = 0; i < 3; ++i) vol.Entry(5000);
  ASSERT_TRUE(vol.TableGivenUp());
  EXPECT_TRUE(cursor.IsFree(8));
}

// What blkls lists as unallocated, as clusters: those of which every sector is
// listed. A cluster partly listed fails the test.
std::set<uint64_t> UnallocatedClusters(const std::string& blklsList, const FatGeometry& g) {
  std::map<uint64_t, uint32_t> sectorsOf;
  std::istringstream in(blklsList);
  for (std::string line; std::getline(in, line);) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos || line.substr(bar + 1) != "f" || line[0] < '0' || line[0] > '9')
      continue;
    const uint64_t sector = std::stoull(line.substr(0, bar));
    EXPECT_GE(sector, g.firstDataSector) << "a sector before the data area is unallocated";
    if (sector < g.firstDataSector) continue;
    ++sectorsOf[(sector - g.firstDataSector) / g.sectorsPerCluster + 2];
  }
  std::set<uint64_t> clusters;
  for (const auto& [c, n] : sectorsOf) {
    // blkls counts the sectors after the last whole cluster as unallocated too.
    if (c >= g.clusterLimit) continue;
    EXPECT_EQ(n, g.sectorsPerCluster) << "cluster " << c << " is partly unallocated";
    clusters.insert(c);
  }
  return clusters;
}

class FreeSpaceImage : public ::testing::TestWithParam<const char*> {};

TEST_P(FreeSpaceImage, FreeExtentsAreTheClustersBlklsListsAsUnallocated) {
  const CliResult blkls = RunProgram({"blkls", "-l", ImagePath(GetParam())});
  if (blkls.exitCode != 0) GTEST_SKIP() << "blkls (sleuthkit) is not installed";
  ScanHarness h;
  VolumeInfo v = RegisterImageVolume(h, GetParam());
  PrepareFatScan(h, v);
  const std::set<uint64_t> theirs = UnallocatedClusters(blkls.out, FatGeometryOf(v));
  const std::vector<uint64_t> ours = FreeClustersInBatches(State(h), 3);
  EXPECT_GT(ours.size(), 0u);
  EXPECT_EQ(std::set<uint64_t>(ours.begin(), ours.end()), theirs);
}

INSTANTIATE_TEST_SUITE_P(Types, FreeSpaceImage,
                         ::testing::Values("fat-12.img", "fat-16.img", "fat-32.img",
                                           "fat-lost-folder.img"));

}  // namespace
}  // namespace tvo::test
