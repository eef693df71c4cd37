// The allocation-table lookups, the chain helpers and the start-cluster tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/fat/fat_table.h"
#include "fs/fat/walk_table.h"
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
FatImage ChainImage(FatKind t) {
  FatImage img = t == FatKind::k12   ? FatImage(FatKind::k12, 2000, 1, 6)
                 : t == FatKind::k16 ? FatImage(FatKind::k16, 8000, 1, 32)
                                     : FatImage(FatKind::k32, 8000, 1, 64);
  const uint32_t eoc = img.Geo().endOfChainMin;
  img.SetFat(5, 6);
  img.SetFat(6, eoc);
  img.SetFat(10, 11);
  img.SetFat(11, img.Geo().clusterLimit + 3);  // leaves the volume
  img.SetFat(20, 21);
  img.SetFat(21, 22);
  img.SetFat(22, 20);  // a loop back to its start
  img.SetFat(30, 31);
  img.SetFat(31, 31);  // a cluster pointing at itself
  img.SetFat(40, img.Geo().badClusterMark);
  return img;
}

class ChainTest : public ::testing::TestWithParam<FatKind> {};

TEST_P(ChainTest, LengthsOfGoodBrokenAndLoopingChains) {
  ScanHarness h;
  FatImage img = ChainImage(GetParam());
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  const FatGeometry& g = img.Geo();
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
      {g.clusterLimit, 0},  // the start lies beyond the volume
      {g.clusterLimit - 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChainLength(vol, c.cluster), c.length) << c.cluster;
  EXPECT_EQ(NextCluster(vol, 5), 6u);
  EXPECT_EQ(NextCluster(vol, g.clusterLimit), 0u);
  EXPECT_EQ(vol.Entry(6), g.endOfChainMin);
  EXPECT_EQ(vol.Entry(g.clusterLimit), 0u);
}

TEST_P(ChainTest, ReadChainReadsEveryClusterAndRefusesBrokenChains) {
  ScanHarness h;
  FatImage img = ChainImage(GetParam());
  std::memset(img.Cluster(5), 'a', 512);
  std::memset(img.Cluster(6), 'b', 512);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  std::vector<uint8_t> buf(2 * 512);
  ASSERT_TRUE(ReadChain(vol, 5, buf.data(), buf.size()));
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1023], 'b');
  EXPECT_FALSE(ReadChain(vol, 5, buf.data(), 1000));  // the buffer cannot hold the chain
  EXPECT_FALSE(ReadChain(vol, 20, buf.data(), buf.size()));
  EXPECT_FALSE(ReadChain(vol, 10, buf.data(), buf.size()));
  EXPECT_TRUE(ReadChain(vol, 0, buf.data(), buf.size()));  // nothing to read
}

TEST_P(ChainTest, StartClusterTests) {
  ScanHarness h;
  FatImage img = ChainImage(GetParam());
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  const RestoreList none;
  EXPECT_TRUE(IsStartClusterFree(vol, 0, 0));    // an empty file
  EXPECT_FALSE(IsStartClusterFree(vol, 0, 42));  // a folder always has a cluster
  EXPECT_FALSE(IsStartClusterFree(vol, 1, 0));
  EXPECT_TRUE(IsStartClusterFree(vol, 7, 42));
  EXPECT_FALSE(IsStartClusterFree(vol, 5, 42));
  EXPECT_FALSE(IsStartClusterFree(vol, img.Geo().clusterLimit, 0));
  EXPECT_EQ(StartClusterUseOf(vol, none, 0, 0), StartClusterUse::kFree);
  EXPECT_EQ(StartClusterUseOf(vol, none, 0, 10), StartClusterUse::kRefused);
  EXPECT_EQ(StartClusterUseOf(vol, none, 5, 10), StartClusterUse::kRefused);
  EXPECT_EQ(StartClusterUseOf(vol, none, 7, 10), StartClusterUse::kFree);
}

TEST_P(ChainTest, ConditionLooksAtTheClustersTheFileWouldNeed) {
  ScanHarness h;
  FatImage img = ChainImage(GetParam());
  img.SetFat(51, img.Geo().endOfChainMin);  // 50 free, 51 used
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  EXPECT_FALSE(ConditionFair(vol, 50, 1));    // one cluster: only the start
  EXPECT_FALSE(ConditionFair(vol, 50, 512));  // exactly one cluster
  EXPECT_TRUE(ConditionFair(vol, 50, 513));   // two clusters: 51 is in use
  EXPECT_FALSE(ConditionFair(vol, 50, 0));    // an empty file is always good
  EXPECT_TRUE(ConditionFair(vol, img.Geo().clusterLimit - 2, 3 * 512));  // would run past the end
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ChainTest,
                         ::testing::Values(FatKind::k12, FatKind::k16, FatKind::k32));

TEST(FatTable, RestoreTempListAcceptsAUsedClusterOnlyWithTheSameEntryBytes) {
  ScanHarness h;
  FatImage img(FatKind::k16, 8000, 1, 32);
  img.SetFat(9, 0xFFFF);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  const Slot deleted = ShortEntry("\xE5OST    TXT", 0x20, 9, 100);
  RestoreList restore;
  RestoreTempEntry r{};
  std::memcpy(r.entryTail, deleted.data() + 14, 18);
  r.startCluster = 9;
  restore.entries.push_back(r);
  // The list is not valid before the first scan has read it.
  EXPECT_EQ(EntryStartClusterUse(vol, restore, 9, 100, deleted.data()), StartClusterUse::kRefused);
  restore.listed = true;
  EXPECT_EQ(EntryStartClusterUse(vol, restore, 9, 100, deleted.data()),
            StartClusterUse::kRestoreCopy);
  const Slot otherSize = ShortEntry("\xE5OST    TXT", 0x20, 9, 101);
  EXPECT_EQ(EntryStartClusterUse(vol, restore, 9, 101, otherSize.data()),
            StartClusterUse::kRefused);
  // The cluster alone is enough for the recover command's test.
  EXPECT_EQ(StartClusterUseOf(vol, restore, 9, 101), StartClusterUse::kRestoreCopy);
}

// A FAT32 volume whose image ends inside its table: the clusters of the table's
// first eight sectors (0..1023) can be looked up, the others' sectors cannot be read.
struct CutTable {
  CutTable() : img(FatKind::k32, 8000, 1, 64) {
    img.SetFat(5, 0x0FFFFFFF);
    img.bytes.resize((img.Geo().reservedSectors + 8) * 512);
    v = img.Register(h.drives);
    PrepareFatScan(h, v);
  }
  ScanHarness h;
  FatImage img;
  VolumeInfo v;
};

// The geometry of g with its table beyond any image.
std::shared_ptr<const FatGeometry> TableAway(const FatGeometry& g) {
  auto away = std::make_shared<FatGeometry>(g);
  away->firstFatSector = away->activeFatSector = 1u << 30;
  return away;
}

TEST(FatTable, ThreeFailedFat32ReadsMakeEveryClusterFree) {
  CutTable t;
  FatVolume& vol = Volume(t.h);
  EXPECT_EQ(vol.Entry(5), 0x0FFFFFFFu);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(vol.Entry(5000), 0u);
    EXPECT_EQ(vol.ReadErrors(), i);
  }
  EXPECT_EQ(vol.Entry(5), 0u);  // no further read: free
  EXPECT_EQ(vol.ReadErrors(), 3);
  EXPECT_TRUE(IsStartClusterFree(vol, 5, 42));
}

TEST(FatTable, ConditionOfAFileOverAFailingTableSectorCountsOneErrorPerLookup) {
  ScanHarness h;
  FatImage img(FatKind::k32, 8000, 1, 64);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume away(h.Scan().source, TableAway(img.Geo()));
  EXPECT_FALSE(ConditionFair(away, 10, 2 * 512));  // two lookups, both fail: free
  EXPECT_EQ(away.ReadErrors(), 2);
  EXPECT_FALSE(ConditionFair(away, 10, 5 * 512));  // the third failure ends the reading
  EXPECT_EQ(away.ReadErrors(), 3);
}

TEST(FatEntryReader, AnswersAsTheSingleLookupsOnEachType) {
  for (FatKind t : {FatKind::k12, FatKind::k16, FatKind::k32}) {
    ScanHarness h;
    FatImage img = ChainImage(t);
    VolumeInfo v = img.Register(h.drives);
    PrepareFatScan(h, v);
    FatVolume& vol = Volume(h);
    FatEntryReader reader(vol);
    // Ascending past the end of the volume, then back into an earlier table sector.
    std::vector<uint32_t> clusters;
    for (uint32_t c = 0; c < img.Geo().clusterLimit + 4; ++c) clusters.push_back(c);
    for (uint32_t c : {40u, 5u, 0x10000005u}) clusters.push_back(c);
    for (uint32_t c : clusters) {
      uint32_t peeked = 0xDEAD, single = 0xDEAD;
      ASSERT_TRUE(reader.Peek(c, &peeked));
      ASSERT_TRUE(vol.PeekEntry(c, &single));
      ASSERT_EQ(peeked, single) << static_cast<int>(t) << " cluster " << c;
      ASSERT_EQ(reader.Get(c), vol.Entry(c)) << static_cast<int>(t) << " cluster " << c;
    }
    // Many at once, across table sectors and past the end of the volume.
    const uint32_t n = img.Geo().clusterLimit + 4;
    std::vector<uint32_t> many(n, 0xDEAD);
    vol.PeekEntries(0, n, many.data());
    for (uint32_t c = 0; c < n; ++c)
      ASSERT_EQ(many[c], vol.Entry(c)) << static_cast<int>(t) << " cluster " << c;
    EXPECT_EQ(vol.ReadErrors(), 0);
  }
}

TEST(FatEntryReader, AFailingTableSectorIsReadAgainAndCountedOnEveryLookup) {
  CutTable t;
  FatVolume& vol = Volume(t.h);
  FatEntryReader reader(vol);
  uint32_t value = 7;
  EXPECT_FALSE(reader.Peek(5000, &value));  // a guess: no error counted
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(vol.ReadErrors(), 0);
  std::vector<uint32_t> many(200, 0xDEAD);  // clusters 4..203
  vol.PeekEntries(4, 200, many.data());
  EXPECT_EQ(many[1], 0x0FFFFFFFu);
  vol.PeekEntries(1000, 200, many.data());  // across into the sectors past the end
  EXPECT_EQ(std::count(many.begin(), many.end(), 0u), 200);
  EXPECT_EQ(vol.ReadErrors(), 0);
  EXPECT_GT(vol.FailedLookups(), 0u);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(reader.Get(5000 + static_cast<uint32_t>(i)), 0u);  // the same sector each time
    EXPECT_EQ(vol.ReadErrors(), i);
  }
  EXPECT_EQ(reader.Get(5), 0u);  // three errors end the reading: free, no further error
  EXPECT_EQ(vol.ReadErrors(), 3);
}

TEST(FatTable, Fat32LookupsAcrossManyTableSectors) {
  ScanHarness h;
  // 40,000 clusters: the table spans several of the lookup cache's chunks.
  FatImage img(FatKind::k32, 32 + 2 * 320 + 40000, 1, 320);
  for (uint32_t c = 3; c < 40000; c += 7) img.SetFat(c, c + 1);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  for (uint32_t c = 39999; c >= 3; c -= 1) {
    const uint32_t want = (c - 3) % 7 == 0 ? c + 1 : 0;
    ASSERT_EQ(vol.Entry(c), want) << c;
  }
  EXPECT_EQ(vol.ReadErrors(), 0);
}

TEST(FatTable, CopyIsSizedForClusterLimitWhateverTheTableClaims) {
  ScanHarness h;
  // A FAT16 boot sector whose table (1 sector, 256 entries) describes far fewer
  // clusters than the volume has, and one that claims 4 billion sectors.
  FatImage img(FatKind::k16, 8000, 1, 1);
  img.SetFat(100, 0xFFFF);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  ASSERT_GT(img.Geo().clusterLimit, 7000u);
  EXPECT_EQ(Volume(h).CopyEntries(), img.Geo().clusterLimit);
  EXPECT_EQ(Volume(h).Entry(100), 0xFFFFu);
  EXPECT_EQ(Volume(h).Entry(7000), 0u);  // beyond the table: free
  EXPECT_EQ(ChainLength(Volume(h), 7000), 1u);

  VolumeInfo huge = v;
  ChangeGeometry(huge, [](FatGeometry& g) {
    g.totalSectors = 0xFFFFFFFF;
    g.clusterLimit = 0xFFFFFFF0;
  });
  PrepareFatScan(h, huge);
  EXPECT_EQ(Volume(h).CopyEntries(), 0x10000u);
  EXPECT_EQ(Volume(h).Entry(0xFFFF), 0u);
  EXPECT_EQ(Volume(h).Entry(0x10005), 0u);  // masked to 5, free
}

// A one-sector FAT12 table of 341 entries: the last entry, 340, lies in bytes 510
// and 511, a 3-byte group that the sector cuts short. It is the volume's last
// cluster all the same, and must not read as free.
TEST(FatTable, Fat12CopyHoldsTheLastClusterOfTheVolume) {
  ScanHarness h;
  FatImage img(FatKind::k12, 346, 1, 1);
  ASSERT_EQ(img.Geo().clusterLimit, 341u);
  const uint32_t last = img.Geo().clusterLimit - 1;
  img.SetFat(last, 0xFF8);
  img.SetFat(last - 1, last);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FatVolume& vol = Volume(h);
  EXPECT_EQ(vol.Entry(last - 1), last);
  EXPECT_EQ(vol.Entry(last), 0xFF8u);
  EXPECT_EQ(ChainLength(vol, last - 1), 2u);
}

TEST(FatTable, LoadTableFailsWhenTheTableCannotBeRead) {
  ScanHarness h;
  FatImage img(FatKind::k12, 2000, 1, 6);
  VolumeInfo v = img.Register(h.drives);
  int err = 0;
  std::shared_ptr<SectorSource> source = h.drives.OpenDrive(v.driveLetter, &err);
  auto far = std::make_shared<FatGeometry>(img.Geo());
  far->reservedSectors = 5000;  // the table would lie past the end
  FatVolume vol(source, far);
  EXPECT_FALSE(vol.LoadTable(0));
  EXPECT_FALSE(vol.TableLoaded());
  EXPECT_EQ(vol.CopyEntries(), 0u);
  FatVolume readable(source, std::make_shared<FatGeometry>(img.Geo()));
  EXPECT_TRUE(readable.LoadTable(0));
  EXPECT_EQ(readable.CopyEntries(), img.Geo().clusterLimit);
}

TEST(FatTable, NotInAncestryRefusesTheFolderItsParentsAndTheFat32Root) {
  ScanHarness h;
  FatImage img(FatKind::k32, 8000, 1, 64);
  img.SetFat(2, 3);  // root: 2 -> 3
  img.SetFat(3, 0x0FFFFFFF);
  img.SetFat(10, 11);  // grandparent: 10 -> 11
  img.SetFat(11, 0x0FFFFFFF);
  img.SetFat(20, 0x0FFFFFFF);  // parent
  img.SetFat(30, 0x0FFFFFFF);  // the folder itself
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FoundEntry e = h.Scan().blankEntry;
  const std::pair<int, uint32_t> records[] = {{1, 10}, {2, 20}, {3, 30}};
  for (auto [depth, cluster] : records) {
    e.depth = depth;
    e.startCluster = cluster;
    h.Entries().Add(e);
  }
  FatVolume& vol = Volume(h);
  const WalkTable& table = State(h).CurrentTable();
  const int64_t folder = 3;
  EXPECT_FALSE(NotInAncestry(vol, table, 30, folder));  // itself
  EXPECT_FALSE(NotInAncestry(vol, table, 20, folder));  // its parent
  EXPECT_FALSE(NotInAncestry(vol, table, 11, folder));  // inside the grandparent's chain
  EXPECT_FALSE(NotInAncestry(vol, table, 3, folder));   // inside the root chain
  EXPECT_FALSE(NotInAncestry(vol, table, img.Geo().clusterLimit, folder));
  EXPECT_TRUE(NotInAncestry(vol, table, 40, folder));
  EXPECT_TRUE(NotInAncestry(vol, table, 20, 0));
}

}  // namespace
}  // namespace tvo::test
