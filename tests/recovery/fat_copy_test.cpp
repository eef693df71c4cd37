// The FAT preparation and both copy modes on crafted volumes in memory.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "fs/fat/fat_recover.h"
#include "fs/fat/fat_state.h"
#include "recovery/recover.h"
#include "tests/recovery/fat_fixture.h"

namespace tvo {
namespace {

using enum RecoverBase;

using test::FatFixture;
using test::FolderEntryCount;
using test::ReadFileBytes;

// A FAT16 entry of 0xFFF8 or more ends a chain, so a cluster marked with this is in use and no
// other cluster follows it.
constexpr uint16_t kUsed = 0xFFFF;

// Data clusters are numbered from 2, so the result is (sector - 8) / 2 + 2 with the division
// rounded down. Sector 39, the last of the volume's 40, gives 15 + 2 = 17.
TEST(FatRecover, SectorToCluster) {
  FatFixture f;  // first data sector 8, two sectors per cluster
  EXPECT_EQ(SectorToCluster(8, f.Geometry()), 2u);
  EXPECT_EQ(SectorToCluster(9, f.Geometry()), 2u);
  EXPECT_EQ(SectorToCluster(10, f.Geometry()), 3u);
  EXPECT_EQ(SectorToCluster(39, f.Geometry()), 17u);
}

// The result is the number that Code() gives. When file is false, clusters and length are not
// looked at.
struct CopyCase {
  const char* what;
  std::vector<uint32_t> used;  // clusters in use
  uint32_t start;
  uint32_t size;
  int result;
  bool file;                       // an output file is left
  std::vector<uint32_t> clusters;  // whose bytes the file holds, in order
  size_t length;                   // how many of them
};

// 16 clusters (2..17) of two sectors each.
TEST(FatRecover, FreeClusterMode) {
  // In the case that runs to the end, clusters 16 and 17 give 2048 of the 3000 bytes; cluster 2 is
  // in use, so the other 952 come from cluster 3. With 2 to 15 all in use the search gets back to
  // 16, and the copy ends with 14 and the 2048 bytes it has.
  const std::vector<CopyCase> cases = {
      {"size 0, cluster 0", {}, 0, 0, 1, true, {}, 0},
      {"size 0, free cluster", {}, 5, 0, 1, true, {}, 0},
      {"size with cluster 0", {}, 0, 10, 2, false, {}, 0},
      {"cluster 1", {}, 1, 10, 2, false, {}, 0},
      {"cluster beyond the volume", {}, 18, 10, 2, false, {}, 0},
      {"cluster in use, no restore copy", {5}, 5, 10, 2, false, {}, 0},
      {"one byte", {}, 5, 1, 1, true, {5}, 1},
      {"part of a sector", {}, 5, 700, 1, true, {5}, 700},
      {"exact multiple of the sector size", {}, 5, 1536, 1, true, {5, 6}, 1536},
      {"exact cluster", {}, 5, 1024, 1, true, {5}, 1024},
      {"not sector aligned", {}, 5, 1500, 1, true, {5, 6}, 1500},
      {"cluster in use stepped over", {6, 7}, 5, 2048, 1, true, {5, 8}, 2048},
      {"runs to the end, goes on at the first data sector",
       {2},
       16,
       3000,
       1,
       true,
       {16, 17, 3},
       3000},
      {"comes back to its own first sector",
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       16,
       3000,
       14,
       true,
       {16, 17},
       2048},
      {"the last cluster alone", {}, 17, 1024, 1, true, {17}, 1024},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    FatFixture f;
    // The marks go in before Attach, which writes the table to the disk image and loads it; a mark
    // set later would not reach the recovery.
    for (uint32_t u : c.used) f.Fat()[u] = kUsed;
    int64_t i = f.AddFile("f.bin", c.start, c.size);
    f.Attach();
    std::string out;
    EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i, &out).Code(), c.result);
    if (c.file) {
      EXPECT_EQ(out, f.Out("f.bin"));
      EXPECT_EQ(ReadFileBytes(f.Out("f.bin")), f.ClusterBytes(c.clusters, c.length));
    } else {
      // An entry that is refused leaves neither a path in out nor an empty file in the target
      // folder.
      EXPECT_EQ(out, "");
      EXPECT_EQ(FolderEntryCount(f.Target()), 0u);
    }
  }
}

TEST(FatRecover, UnreadableSectorsEndWith6KeepingWhatWasRead) {
  // The image ends in the middle of cluster 10: cluster 9 and the first sector of
  // cluster 10 can be read, nothing after.
  FatFixture f;
  // ClusterSector(10) is 24, so 25 sectors stay. The geometry still claims 40, so cluster 10
  // passes as part of the volume and it is the read that fails, after 1024 + 512 = 1536 bytes.
  f.Bytes().resize((f.ClusterSector(10) + 1) * 512);
  int64_t i = f.AddFile("f.bin", 9, 4096);
  f.Attach();
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kReadError);
  EXPECT_EQ(ReadFileBytes(f.Out("f.bin")), f.ClusterBytes({9, 10}, 1536));
}

TEST(FatRecover, ShortWriteGives12) {
  FatFixture f;
  int64_t i = f.AddFile("f.bin", 5, 3000);
  f.Attach();
  // The file system takes no more than 1024 bytes of any file.
  struct sigaction ignore {
  }, old{};
  // A write past the size limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write comes back short or fails, and the recovery can report it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // Only the soft limit is lowered, so the test can raise it again without privileges.
  limit.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  const RecoverResult result = RecoverFoundEntry(f.ws.Scan(), f.target, i);
  // The limit holds for the whole process, so it is lifted before the checks, whose own output may
  // go to a file. The signal's old action returns last, when no write can run into the limit any
  // more.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(result, kShortWrite);
  EXPECT_EQ(ReadFileBytes(f.Out("f.bin")), f.ClusterBytes({5}, 1024));
}

// Cluster 6 is stepped over, so the 2500 bytes are 1024 from cluster 5, 1024 from 7 and 452 from
// 8.
TEST(FatRecover, Fat32ReadsTheTableFromTheDisk) {
  FatFixture f(16, 2, "FAT32");
  f.Fat()[6] = kUsed;
  int64_t i = f.AddFile("f.bin", 5, 2500);
  f.Attach();
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kRecovered);
  EXPECT_EQ(ReadFileBytes(f.Out("f.bin")), f.ClusterBytes({5, 7, 8}, 2500));
}

// A deleted file whose clusters are in use, with a live copy in _RESTORE\TEMP
// (cluster 10): the data is read along the copy's chain 5 -> 8 -> end.
class RestoreCopy : public ::testing::Test {
 protected:
  // Cluster 5 has a non-zero entry and so counts as in use: the free-cluster copy would refuse the
  // file, and only the restore copy can give its data. The three slots put here all name start
  // cluster 5, so a search that went by the cluster alone would take the wrong one. Tests put the
  // live entry behind them, at offset 96.
  void SetUp() override {
    f.Fat()[10] = kUsed;
    f.Fat()[5] = 8;
    f.Fat()[8] = kUsed;
    // Slots the search passes over: deleted, a folder, a long-name piece.
    f.PutDirEntry(10, 0, "\xE5OPY    BIN", 0x20, 5, 1500);
    f.PutDirEntry(10, 32, "SUB        ", 0x10, 5, 0);
    f.PutDirEntry(10, 64, "ALONGNAME  ", 0x0F, 5, 0);
  }
  // The list is part of the scan's FAT state, which Attach makes anew, so it can only be filled
  // afterwards. The listed cluster is what ties a record to the deleted file: 5 matches the files
  // of these tests, 9 does not.
  void AttachWithList(uint32_t listed) {
    f.Attach();
    RestoreList& restore = FatState(f.ws.Scan()).restore;
    restore.listed = true;
    restore.tempCluster = 10;
    RestoreTempEntry r{};
    r.startCluster = listed;
    restore.entries.push_back(r);
  }
  FatFixture f;
};

TEST_F(RestoreCopy, CopiesAlongTheChain) {
  f.PutDirEntry(10, 96, "COPY    BIN", 0x20, 5, 1500);
  int64_t i = f.AddFile("copy.bin", 5, 1500);
  AttachWithList(5);
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kRecovered);
  EXPECT_EQ(ReadFileBytes(f.Out("copy.bin")), f.ClusterBytes({5, 8}, 1500));
}

// The list names cluster 5, but the folder holds only the slots that are passed over. The output
// file exists by the time this is found out, so it stays behind empty, unlike in the next test,
// where the list itself has no match.
TEST_F(RestoreCopy, CopyMissingFromTheFolderLeavesAnEmptyFile) {
  int64_t i = f.AddFile("copy.bin", 5, 1500);
  AttachWithList(5);
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kSpaceAllocated);
  EXPECT_EQ(FolderEntryCount(f.Target()), 1u);
  EXPECT_EQ(ReadFileBytes(f.Out("copy.bin")), "");
}

TEST_F(RestoreCopy, NoRecordInTheListGives2WithoutAFile) {
  f.PutDirEntry(10, 96, "COPY    BIN", 0x20, 5, 1500);
  int64_t i = f.AddFile("copy.bin", 5, 1500);
  AttachWithList(9);
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kSpaceAllocated);
  EXPECT_EQ(FolderEntryCount(f.Target()), 0u);
}

// The size of 1 MiB is far more than the volume holds, so the size cannot end the copy. The limit
// on the number of clusters has to: 18 * 1024 = 18432 bytes at most.
TEST_F(RestoreCopy, ChainThatLoopsIsNotFollowedForever) {
  f.Fat()[8] = 5;  // 5 -> 8 -> 5 -> ...
  f.PutDirEntry(10, 96, "COPY    BIN", 0x20, 5, 1500);
  int64_t i = f.AddFile("copy.bin", 5, 1u << 20);
  AttachWithList(5);
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kReadError);
  // At most as many clusters as the volume has.
  EXPECT_LE(ReadFileBytes(f.Out("copy.bin")).size(),
            size_t{f.Geometry().clusterLimit} * f.BytesPerCluster());
}

// The chain has two clusters, so 2048 of the 5000 bytes are written and kept. The copy does not go
// on into free clusters when the chain ends.
TEST_F(RestoreCopy, ChainThatEndsEarlyGives6) {
  f.PutDirEntry(10, 96, "COPY    BIN", 0x20, 5, 1500);
  int64_t i = f.AddFile("copy.bin", 5, 5000);
  AttachWithList(5);
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kReadError);
  EXPECT_EQ(ReadFileBytes(f.Out("copy.bin")), f.ClusterBytes({5, 8}, 2048));
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

using enum RecoverBase;

// Volumes and records that no scan of a sound disk makes still end with a result.
TEST(FatRecover, MalformedVolumesEndWithAResult) {
  // Each damage gets both the geometry and the record, and changes one of them.
  struct Case {
    const char* what;
    std::function<void(FatGeometry&, FoundEntry&)> damage;
    int result;
  };
  const std::vector<Case> cases = {
      {"no sectors per cluster", [](FatGeometry& g, FoundEntry&) { g.sectorsPerCluster = 0; }, 6},
      {"no bytes per sector", [](FatGeometry& g, FoundEntry&) { g.bytesPerSector = 0; }, 6},
      {"no clusters", [](FatGeometry& g, FoundEntry&) { g.clusterLimit = 0; }, 2},
      {"data area past the end",
       [](FatGeometry& g, FoundEntry&) { g.totalSectors = g.firstDataSector - 1; }, 14},
      {"first sector past the end", [](FatGeometry&, FoundEntry& e) { e.startSector = ~0ull; }, 1},
      {"cluster beyond 32 bits", [](FatGeometry&, FoundEntry& e) { e.startCluster |= 1ull << 32; },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FatFixture f;
    FoundEntry e = f.Blank();
    SetEntryName(e, "f.bin");
    e.kind = kKindDeletedFile;
    e.fileSize = 3000;
    e.startCluster = 5;
    // Worked out before the damage, while the geometry is still whole: (5 - 2) * 2 + 8 = 14. The
    // case with a start sector past the end still gives 1, so the copy finds its data by the
    // cluster number.
    e.startSector = f.ClusterSector(5);
    // The damage comes before AddRecord and Attach, which take copies. With bit 32 set the low
    // half of the start cluster is still 5, so a number cut to 32 bits would pass as a good one;
    // the result 2 shows that it is not cut.
    c.damage(f.Geometry(), e);
    int64_t i = f.AddRecord(e);
    f.Attach();
    EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i).Code(), c.result);
  }
}

}  // namespace
}  // namespace tvo
