// The allocation-table lookups, the chain helpers and the start-cluster tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/workspace.h"
#include "fs/fat/fat_table.h"
#include "tests/fs/fat/fat_fixture.h"

namespace tvo::test {
namespace {

TEST(UnpackFat12, TwoValuesPerThreeBytesAndNoPartialGroup) {
  const uint8_t packed[] = {0x03, 0x40, 0x00, 0xFF, 0x8F, 0xAB, 0x12};
  uint16_t out[6] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
  UnpackFat12(packed, sizeof packed, out);
  EXPECT_EQ(out[0], 0x003);
  EXPECT_EQ(out[1], 0x004);
  EXPECT_EQ(out[2], 0xFFF);
  EXPECT_EQ(out[3], 0xAB8);
  EXPECT_EQ(out[4], 0xDEAD);  // the trailing byte alone makes no value
}

// One small volume of each type with the same chains in its table.
FatImage ChainImage(FatType t) {
  FatImage img = t == FatType::k12   ? FatImage(FatType::k12, 2000, 1, 6)
                 : t == FatType::k16 ? FatImage(FatType::k16, 8000, 1, 32)
                                     : FatImage(FatType::k32, 8000, 1, 64);
  const uint32_t eoc = img.info.endOfChainMin;
  img.SetFat(5, 6);
  img.SetFat(6, eoc);
  img.SetFat(10, 11);
  img.SetFat(11, img.info.clusterLimit + 3);  // leaves the volume
  img.SetFat(20, 21);
  img.SetFat(21, 22);
  img.SetFat(22, 20);  // a loop back to its start
  img.SetFat(30, 31);
  img.SetFat(31, 31);  // a cluster pointing at itself
  img.SetFat(40, img.info.badClusterMark);
  return img;
}

class ChainTest : public ::testing::TestWithParam<FatType> {};

TEST_P(ChainTest, LengthsOfGoodBrokenAndLoopingChains) {
  Workspace ws;
  FatImage img = ChainImage(GetParam());
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  struct Case {
    uint32_t cluster;
    uint32_t length;
  } cases[] = {
      {7, 1},               // a free entry: the chain of a deleted file
      {5, 2},               // 5 -> 6 -> end of chain
      {10, 0},              // links beyond clusterLimit
      {20, 0},              // loops: broken, not endless
      {30, 0},              // ends in a self-loop
      {40, 0},              // a bad-cluster mark is beyond the volume
      {v.clusterLimit, 0},  // the start lies beyond the volume
      {v.clusterLimit - 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChainLength(ws.Scan(), c.cluster, v), c.length) << c.cluster;
  EXPECT_EQ(NextCluster(ws.Scan(), 5, v), 6u);
  EXPECT_EQ(NextCluster(ws.Scan(), v.clusterLimit, v), 0u);
  EXPECT_EQ(GetFatEntry(ws.Scan(), 6, v), v.endOfChainMin);
  EXPECT_EQ(GetFatEntry(ws.Scan(), v.clusterLimit, v), 0u);
}

TEST_P(ChainTest, ReadChainReadsEveryClusterAndRefusesBrokenChains) {
  Workspace ws;
  FatImage img = ChainImage(GetParam());
  std::memset(img.Cluster(5), 'a', 512);
  std::memset(img.Cluster(6), 'b', 512);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  std::vector<uint8_t> buf(2 * 512);
  ASSERT_TRUE(ReadChain(ws.Scan(), 5, buf.data(), buf.size()));
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1023], 'b');
  EXPECT_FALSE(ReadChain(ws.Scan(), 5, buf.data(), 1000));  // the buffer cannot hold the chain
  EXPECT_FALSE(ReadChain(ws.Scan(), 20, buf.data(), buf.size()));
  EXPECT_FALSE(ReadChain(ws.Scan(), 10, buf.data(), buf.size()));
  EXPECT_TRUE(ReadChain(ws.Scan(), 0, buf.data(), buf.size()));  // nothing to read
}

TEST_P(ChainTest, StartClusterTests) {
  Workspace ws;
  FatImage img = ChainImage(GetParam());
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  EXPECT_TRUE(IsStartClusterFree(ws.Scan(), 0, 0, v));    // an empty file
  EXPECT_FALSE(IsStartClusterFree(ws.Scan(), 0, 42, v));  // a folder always has a cluster
  EXPECT_FALSE(IsStartClusterFree(ws.Scan(), 1, 0, v));
  EXPECT_TRUE(IsStartClusterFree(ws.Scan(), 7, 42, v));
  EXPECT_FALSE(IsStartClusterFree(ws.Scan(), 5, 42, v));
  EXPECT_FALSE(IsStartClusterFree(ws.Scan(), v.clusterLimit, 0, v));
  EXPECT_TRUE(IsStartClusterUsable(ws.Scan(), 0, 0, v));
  EXPECT_FALSE(IsStartClusterUsable(ws.Scan(), 0, 10, v));
  EXPECT_FALSE(IsStartClusterUsable(ws.Scan(), 5, 10, v));
}

TEST_P(ChainTest, ConditionLooksAtTheClustersTheFileWouldNeed) {
  Workspace ws;
  FatImage img = ChainImage(GetParam());
  img.SetFat(51, img.info.endOfChainMin);  // 50 free, 51 used
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  EXPECT_FALSE(ConditionFair(ws.Scan(), 50, 1, v));    // one cluster: only the start
  EXPECT_FALSE(ConditionFair(ws.Scan(), 50, 512, v));  // exactly one cluster
  EXPECT_TRUE(ConditionFair(ws.Scan(), 50, 513, v));   // two clusters: 51 is in use
  EXPECT_FALSE(ConditionFair(ws.Scan(), 50, 0, v));    // an empty file is always good
  EXPECT_TRUE(ConditionFair(ws.Scan(), v.clusterLimit - 2, 3 * 512, v));  // would run past the end
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ChainTest,
                         ::testing::Values(FatType::k12, FatType::k16, FatType::k32));

TEST(FatTable, RestoreTempListAcceptsAUsedClusterOnlyWithTheSameEntryBytes) {
  Workspace ws;
  FatImage img(FatType::k16, 8000, 1, 32);
  img.SetFat(9, 0xFFFF);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  const Slot deleted = ShortEntry("\xE5OST    TXT", 0x20, 9, 100);
  RestoreTempEntry r{};
  std::memcpy(r.entryTail, deleted.data() + 14, 18);
  r.startCluster = 9;
  ws.Scan().m_restoreTempList.Add(r);
  EXPECT_FALSE(
      IsEntryRecoverable(ws.Scan(), 9, 100, v, deleted.data()));  // the list is not yet valid
  ws.Scan().m_bRestoreTempListed = 1;
  EXPECT_TRUE(IsEntryRecoverable(ws.Scan(), 9, 100, v, deleted.data()));
  EXPECT_TRUE(ws.Scan().m_bRestoreMatch);
  EXPECT_FALSE(ConditionFair(ws.Scan(), 9, 100, v));  // restored from the list: good
  const Slot otherSize = ShortEntry("\xE5OST    TXT", 0x20, 9, 101);
  EXPECT_FALSE(IsEntryRecoverable(ws.Scan(), 9, 101, v, otherSize.data()));
  EXPECT_FALSE(ws.Scan().m_bRestoreMatch);
  EXPECT_TRUE(IsStartClusterUsable(ws.Scan(), 9, 101, v));  // the cluster alone is enough here
}

TEST(FatTable, ThreeFailedFat32ReadsMakeEveryClusterFree) {
  Workspace ws;
  FatImage img(FatType::k32, 8000, 1, 64);
  img.SetFat(5, 0x0FFFFFFF);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  EXPECT_EQ(GetFatEntry(ws.Scan(), 5, v), 0x0FFFFFFFu);
  VolumeInfo away = v;
  away.firstFatSector = away.activeFatSector = 1u << 30;  // beyond the image
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(GetFatEntry(ws.Scan(), 5, away), 0u);
    EXPECT_EQ(ws.Scan().m_nReadErrors, i);
  }
  EXPECT_EQ(GetFatEntry(ws.Scan(), 5, v), 0u);  // no further read: free
  EXPECT_EQ(ws.Scan().m_nReadErrors, 3);
  EXPECT_TRUE(IsStartClusterFree(ws.Scan(), 5, 42, v));
  EXPECT_FALSE(ConditionFair(ws.Scan(), 4, 3 * 512, v));
}

TEST(FatTable, ConditionOfAFileOverAFailingTableSectorCountsOneErrorPerLookup) {
  Workspace ws;
  FatImage img(FatType::k32, 8000, 1, 64);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  VolumeInfo away = v;
  away.firstFatSector = away.activeFatSector = 1u << 30;
  EXPECT_FALSE(ConditionFair(ws.Scan(), 10, 2 * 512, away));  // two lookups, both fail: free
  EXPECT_EQ(ws.Scan().m_nReadErrors, 2);
  EXPECT_FALSE(ConditionFair(ws.Scan(), 10, 5 * 512, away));  // the third failure ends the reading
  EXPECT_EQ(ws.Scan().m_nReadErrors, 3);
}

TEST(FatEntryReader, AnswersAsTheSingleLookupsOnEachType) {
  for (FatType t : {FatType::k12, FatType::k16, FatType::k32}) {
    Workspace ws;
    FatImage img = ChainImage(t);
    VolumeInfo v = img.Register(ws);
    PrepareFatScan(ws, v);
    FatEntryReader reader(ws.Scan(), v);
    // Ascending past the end of the volume, then back into an earlier table sector.
    std::vector<uint32_t> clusters;
    for (uint32_t c = 0; c < v.clusterLimit + 4; ++c) clusters.push_back(c);
    for (uint32_t c : {40u, 5u, 0x10000005u}) clusters.push_back(c);
    for (uint32_t c : clusters) {
      uint32_t peeked = 0xDEAD, single = 0xDEAD;
      ASSERT_TRUE(reader.Peek(c, &peeked));
      ASSERT_TRUE(PeekFatEntry(ws.Scan(), c, v, &single));
      ASSERT_EQ(peeked, single) << static_cast<int>(t) << " cluster " << c;
      ASSERT_EQ(reader.Get(c), GetFatEntry(ws.Scan(), c, v))
          << static_cast<int>(t) << " cluster " << c;
    }
    EXPECT_EQ(ws.Scan().m_nReadErrors, 0);
  }
}

TEST(FatEntryReader, AFailingTableSectorIsReadAgainAndCountedOnEveryLookup) {
  Workspace ws;
  FatImage img(FatType::k32, 8000, 1, 64);
  img.SetFat(5, 0x0FFFFFFF);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  VolumeInfo away = v;
  away.firstFatSector = away.activeFatSector = 1u << 30;  // beyond the image
  FatEntryReader failing(ws.Scan(), away);
  uint32_t value = 7;
  EXPECT_FALSE(failing.Peek(5, &value));  // a guess: no error counted
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ws.Scan().m_nReadErrors, 0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(failing.Get(5 + static_cast<uint32_t>(i)), 0u);  // the same sector each time
    EXPECT_EQ(ws.Scan().m_nReadErrors, i);
  }
  FatEntryReader reader(ws.Scan(), v);
  EXPECT_EQ(reader.Get(5), 0u);  // three errors end the reading: free, no further error
  EXPECT_EQ(ws.Scan().m_nReadErrors, 3);
}

TEST(FatTable, Fat32LookupsAcrossManyTableSectors) {
  Workspace ws;
  // 40,000 clusters: the table spans several of the lookup cache's chunks.
  FatImage img(FatType::k32, 32 + 2 * 320 + 40000, 1, 320);
  for (uint32_t c = 3; c < 40000; c += 7) img.SetFat(c, c + 1);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  for (uint32_t c = 39999; c >= 3; c -= 1) {
    const uint32_t want = (c - 3) % 7 == 0 ? c + 1 : 0;
    ASSERT_EQ(GetFatEntry(ws.Scan(), c, v), want) << c;
  }
  EXPECT_EQ(ws.Scan().m_nReadErrors, 0);
}

TEST(FatTable, CopyIsSizedForClusterLimitWhateverTheTableClaims) {
  Workspace ws;
  // A FAT16 boot sector whose table (1 sector, 256 entries) describes far fewer
  // clusters than the volume has, and one that claims 4 billion sectors.
  FatImage img(FatType::k16, 8000, 1, 1);
  img.SetFat(100, 0xFFFF);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  ASSERT_GT(v.clusterLimit, 7000u);
  EXPECT_EQ(ws.Scan().m_pFatCopy->values.size(), v.clusterLimit);
  EXPECT_EQ(GetFatEntry(ws.Scan(), 100, v), 0xFFFFu);
  EXPECT_EQ(GetFatEntry(ws.Scan(), 7000, v), 0u);  // beyond the table: free
  EXPECT_EQ(ChainLength(ws.Scan(), 7000, v), 1u);

  VolumeInfo huge = v;
  huge.totalSectors = 0xFFFFFFFF;
  huge.clusterLimit = 0xFFFFFFF0;
  PrepareFatScan(ws, huge);
  EXPECT_EQ(ws.Scan().m_pFatCopy->values.size(), 0x10000u);
  EXPECT_EQ(GetFatEntry(ws.Scan(), 0xFFFF, huge), 0u);
  EXPECT_EQ(GetFatEntry(ws.Scan(), 0x10005, huge), 0u);  // masked to 5, free
}

// A one-sector FAT12 table of 341 entries: the last entry, 340, lies in bytes 510
// and 511, a 3-byte group that the sector cuts short. It is the volume's last
// cluster all the same, and must not read as free.
TEST(FatTable, Fat12CopyHoldsTheLastClusterOfTheVolume) {
  Workspace ws;
  FatImage img(FatType::k12, 346, 1, 1);
  ASSERT_EQ(img.info.clusterLimit, 341u);
  const uint32_t last = img.info.clusterLimit - 1;
  img.SetFat(last, 0xFF8);
  img.SetFat(last - 1, last);
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  EXPECT_EQ(GetFatEntry(ws.Scan(), last - 1, v), last);
  EXPECT_EQ(GetFatEntry(ws.Scan(), last, v), 0xFF8u);
  EXPECT_EQ(ChainLength(ws.Scan(), last - 1, v), 2u);
}

TEST(FatTable, LoadFatCopyFailsWhenTheTableCannotBeRead) {
  Workspace ws;
  FatImage img(FatType::k12, 2000, 1, 6);
  VolumeInfo v = img.Register(ws);
  v.reservedSectors = 5000;  // the table would lie past the end
  ws.Scan().m_pVolume = &v;
  ASSERT_TRUE(AllocateFatCopy(ws.Scan(), v));
  EXPECT_EQ(LoadFatCopy(ws.Scan(), 0, v), 0);
  EXPECT_EQ(ws.Scan().m_pFatCopy, nullptr);
}

TEST(FatTable, NotInAncestryRefusesTheFolderItsParentsAndTheFat32Root) {
  Workspace ws;
  FatImage img(FatType::k32, 8000, 1, 64);
  img.SetFat(2, 3);  // root: 2 -> 3
  img.SetFat(3, 0x0FFFFFFF);
  img.SetFat(10, 11);  // grandparent: 10 -> 11
  img.SetFat(11, 0x0FFFFFFF);
  img.SetFat(20, 0x0FFFFFFF);  // parent
  img.SetFat(30, 0x0FFFFFFF);  // the folder itself
  VolumeInfo v = img.Register(ws);
  PrepareFatScan(ws, v);
  FoundEntry e = ws.Scan().m_blankEntry;
  const std::pair<int, uint32_t> records[] = {{1, 10}, {2, 20}, {3, 30}};
  for (auto [depth, cluster] : records) {
    e.depth = depth;
    e.startCluster = cluster;
    ws.Entries().Add(e);
  }
  const int64_t folder = 3;
  EXPECT_FALSE(NotInAncestry(ws.Scan(), 30, folder));  // itself
  EXPECT_FALSE(NotInAncestry(ws.Scan(), 20, folder));  // its parent
  EXPECT_FALSE(NotInAncestry(ws.Scan(), 11, folder));  // inside the grandparent's chain
  EXPECT_FALSE(NotInAncestry(ws.Scan(), 3, folder));   // inside the root chain
  EXPECT_FALSE(NotInAncestry(ws.Scan(), v.clusterLimit, folder));
  EXPECT_TRUE(NotInAncestry(ws.Scan(), 40, folder));
  EXPECT_TRUE(NotInAncestry(ws.Scan(), 20, 0));
}

}  // namespace
}  // namespace tvo::test
