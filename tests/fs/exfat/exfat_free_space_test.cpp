// The free clusters of real exFAT volumes (mkfs.exfat, written and partly deleted
// through exfat-fuse), as the engine answers them from the allocation bitmap in
// batches, judged against the unallocated sectors that blkls lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fs/exfat/exfat_engine.h"
#include "fs/exfat/exfat_geometry.h"
#include "fs/exfat/free_clusters.h"
#include "os/drives.h"
#include "scan/volume_scan.h"
#include "tests/fs/exfat/exfat_cli.h"

namespace tvo {
namespace {

// A scan of an image file as far as the engine needs one to answer its free space.
struct ScannedImage {
  // The order of the members matters: scan is initialised from table, drives and options, so they
  // stand before it, and engine, made from scan, is destroyed first.
  FoundEntryTable table;
  DriveRegistry drives;
  ScanOptions options;
  VolumeInfo v;
  VolumeScan scan{table, drives, options};
  std::unique_ptr<EngineScan> engine;

  // Failures are recorded with EXPECT, as gtest's fatal assertions can't be used in a constructor.
  // When the file doesn't open, engine stays null, which the caller has to check before using it.
  explicit ScannedImage(const std::string& path) {
    int err = 0;
    std::shared_ptr<SectorSource> source = OpenFileSource(path, 0, 0, &err);
    EXPECT_NE(source, nullptr) << path;
    if (!source) return;
    std::vector<uint8_t> sector0(source->SectorSize());
    EXPECT_TRUE(source->ReadAt(0, sector0.data(), sector0.size()));
    EXPECT_EQ(ExfatFileSystem().Analyze(v, *source, sector0), AnalyzeResult::kAnalyzed) << path;
    scan.volume = &v;
    scan.source = source;
    engine = ExfatFileSystem().NewScan(scan);
  }
};

// Every free extent, asked maxExtents at a time.
std::vector<ClusterExtent> AllFreeExtents(EngineScan& engine, size_t maxExtents) {
  std::vector<ClusterExtent> all;
  for (uint64_t from = 0;;) {
    const size_t before = all.size();
    // A false answer is the normal end of the walk, not an error.
    if (!engine.FreeExtents(from, maxExtents, &all)) {
      EXPECT_EQ(all.size(), before) << "a false answer leaves out unchanged";
      return all;
    }
    EXPECT_GT(all.size(), before);
    EXPECT_LE(all.size() - before, maxExtents);
    // The next question starts just past the last run: after {5, 3}, which covers 5 to 7, it asks
    // from 8.
    from = all.back().first + all.back().count;
  }
}

// Collects the raw standard output of a shell command; a command that can't be started gives an
// empty string.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The clusters whose sectors blkls lists as unallocated, every one of them.
std::set<uint64_t> BlklsFreeClusters(const std::string& image, const ExfatGeometry& g) {
  // Counts the listed sectors of each cluster, so that a cluster listed only in part shows up
  // below.
  std::map<uint64_t, uint64_t> sectorsOf;
  std::istringstream in(Output("blkls -l '" + image + "'"));
  const uint64_t perCluster = uint64_t{1} << g.sectorsPerClusterShift;
  const uint64_t heapEnd = g.clusterHeapOffset + uint64_t{g.clusterCount} * perCluster;
  for (std::string line; std::getline(in, line);) {
    const size_t bar = line.find('|');
    // Comparing up to three characters with "|f" also requires the line to end there, so header
    // lines and sectors in any other state are dropped.
    if (bar == std::string::npos || line.compare(bar, 3, "|f") != 0) continue;
    const uint64_t sector = std::stoull(line.substr(0, bar));
    // Sectors before the heap or past its last whole cluster belong to no cluster number.
    if (sector < g.clusterHeapOffset || sector >= heapEnd) continue;
    // Cluster numbers start at 2. With 8 sectors per cluster, the sector 15 past the heap's start
    // gives 2 + 15 / 8 = 3.
    ++sectorsOf[2 + (sector - g.clusterHeapOffset) / perCluster];
  }
  std::set<uint64_t> clusters;
  for (const auto& [c, n] : sectorsOf) {
    EXPECT_EQ(n, perCluster) << "cluster " << c << " is free in part";
    clusters.insert(c);
  }
  return clusters;
}

TEST(ExfatFreeSpace, FreeExtentsAreTheUnallocatedBlocksOfBlkls) {
  for (const char* name : {"exfat.img", "exfat-lost.img", "exfat-free.img"}) {
    const std::string image = test::ImagePath(name);
    ScannedImage s(image);
    ASSERT_NE(s.engine, nullptr) << name;
    const ExfatGeometry& g = *ExfatGeometryOf(s.v);

    // Whole runs, ascending, apart from each other, inside the heap; the same in
    // any batch size.
    const std::vector<ClusterExtent> extents = AllFreeExtents(*s.engine, 4096);
    ASSERT_FALSE(extents.empty()) << name;
    for (size_t k = 0; k < extents.size(); ++k) {
      EXPECT_GT(extents[k].count, 0u);
      if (k > 0) {
        // Strictly greater, so touching runs must come as one: after {5, 3} the next may start at
        // 9 but not at 8.
        EXPECT_GT(extents[k].first, extents[k - 1].first + extents[k - 1].count) << name;
      }
    }
    EXPECT_GE(extents.front().first, 2u);
    // The limit is exclusive: a run may end exactly on it.
    EXPECT_LE(extents.back().first + extents.back().count, g.ClusterLimit());
    // Small batches must cut the answer between runs, never inside one, or the sizes would differ.
    for (size_t batch : {size_t{1}, size_t{3}}) {
      const std::vector<ClusterExtent> again = AllFreeExtents(*s.engine, batch);
      ASSERT_EQ(again.size(), extents.size()) << name << " in batches of " << batch;
      for (size_t k = 0; k < again.size(); ++k)
        EXPECT_TRUE(again[k].first == extents[k].first && again[k].count == extents[k].count);
    }
    // From a cluster inside a run: the rest of that run first.
    const ClusterExtent& longest = *std::max_element(
        extents.begin(), extents.end(),
        [](const ClusterExtent& a, const ClusterExtent& b) { return a.count < b.count; });
    // A run of one cluster has no inner cluster to start from. For a run {20, 10}, asking from 21
    // must give {21, 9}.
    if (longest.count > 1) {
      std::vector<ClusterExtent> rest;
      ASSERT_TRUE(s.engine->FreeExtents(longest.first + 1, 1, &rest));
      EXPECT_EQ(rest.front().first, longest.first + 1);
      EXPECT_EQ(rest.front().count, longest.count - 1);
    }
    std::vector<ClusterExtent> none;
    EXPECT_FALSE(s.engine->FreeExtents(g.ClusterLimit(), 10, &none));
    EXPECT_TRUE(none.empty());

    // Spread out to single clusters, the runs can be compared with a plain set and counted
    // independently of CountFreeClusters.
    std::set<uint64_t> mine;
    for (const ClusterExtent& x : extents)
      for (uint64_t c = x.first; c < x.first + x.count; ++c) mine.insert(c);
    FreeClusterCursor::Source answer = [&s](uint64_t from, size_t n,
                                            std::vector<ClusterExtent>* out) {
      return s.engine->FreeExtents(from, n, out);
    };
    EXPECT_EQ(CountFreeClusters(answer), mine.size()) << name;

    if (!test::HaveTool("blkls"))
      GTEST_SKIP() << "blkls (sleuthkit) is not installed: not compared";
    EXPECT_EQ(mine, BlklsFreeClusters(image, g)) << name;
  }
}

TEST(ExfatFreeSpace, CursorWalksTheAnswerInAnyOrder) {
  // Free: 5-7, 10, 20-29, asked one extent at a time.
  const std::vector<ClusterExtent> runs = {{5, 3}, {10, 1}, {20, 10}};
  // Counts the calls to the source, to show below that the cursor reuses answers.
  int asked = 0;
  FreeClusterCursor cursor(
      [&](uint64_t from, size_t n, std::vector<ClusterExtent>* out) {
        ++asked;
        size_t added = 0;
        for (const ClusterExtent& x : runs) {
          // Skips runs that end at or before from, and adds nothing more once n extents are out.
          if (added == n || x.first + x.count <= from) continue;
          // Cuts off the part of a run before from: asking from 6 turns {5, 3} into {6, 2}.
          const uint64_t first = std::max(from, x.first);
          out->push_back({first, x.first + x.count - first});
          ++added;
        }
        return added > 0;
      },
      1);
  struct Step {
    uint64_t asked;
    uint64_t next;
  };
  // The steps go forward, into gaps (8 gives 10), past the last run (30 gives UINT64_MAX, meaning
  // none) and back again (7 after 30), so the cursor can't rely on rising questions.
  const Step steps[] = {{0, 5},           {5, 5}, {6, 6},  {8, 10}, {11, 20},        {29, 29},
                        {30, UINT64_MAX}, {7, 7}, {9, 10}, {0, 5},  {40, UINT64_MAX}};
  for (const Step& st : steps) EXPECT_EQ(cursor.NextFreeFrom(st.asked), st.next) << st.asked;
  EXPECT_TRUE(cursor.IsFree(25));
  EXPECT_FALSE(cursor.IsFree(19));
  // The eleven steps and two IsFree calls must get by with fewer than 30 questions, although each
  // answer holds a single extent.
  EXPECT_LT(asked, 30);
  // An answer that never moves on ends the walk.
  FreeClusterCursor stuck([](uint64_t, size_t, std::vector<ClusterExtent>* out) {
    // Whatever is asked, the answer is cluster 3, which lies before 10. The cursor has to give up
    // with UINT64_MAX instead of asking forever.
    out->push_back({3, 1});
    return true;
  });
  EXPECT_EQ(stuck.NextFreeFrom(10), UINT64_MAX);
  // The same repeated answer counts once: cluster 3 is added the first time, and the repeat, which
  // gets no further, ends the count at 1.
  EXPECT_EQ(CountFreeClusters([](uint64_t, size_t, std::vector<ClusterExtent>* out) {
              out->push_back({3, 1});
              return true;
            }),
            1u);
}

}  // namespace
}  // namespace tvo
