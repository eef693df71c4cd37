// The first scan over crafted folders: what is recorded, in which order, and what
// is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_table.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/queued_events.h"
#include "tests/support/shown_at_once.h"

namespace tvo::test {
namespace {

constexpr uint32_t kEoc16 = 0xFFFF;

// "depth kind name[ size good|fair]" per record.
std::vector<std::string> Summary(ScanHarness& h) {
  std::vector<std::string> out;
  for (const FoundEntry& e : TableRecords(h)) {
    std::string s = std::to_string(e.depth) + " " + std::to_string(e.kind) + " " + e.name.str();
    if (e.kind == 2) s += std::string(" ") + e.sizeText + (e.conditionFair ? " fair" : " good");
    out.push_back(s);
  }
  return out;
}

Slot Dot(uint32_t cluster) { return ShortEntry(".          ", 0x10, cluster, 0); }
Slot DotDot(uint32_t cluster) { return ShortEntry("..         ", 0x10, cluster, 0); }

FatImage Fat16() { return FatImage(FatKind::k16, 8000, 1, 32); }

TEST(FatWalk, RecordsDeletedEntriesInPreOrderAndPurgesEmptyFolders) {
  ScanHarness h;
  FatImage img = Fat16();
  img.SetFat(10, kEoc16);  // DOCS
  img.SetFat(12, kEoc16);  // KEEP
  img.SetFat(30, kEoc16);  // in use: the deleted USED.DAT cannot come back
  img.SetFat(41, kEoc16);  // BIG.BIN's second cluster
  const Slot readme = ShortEntry("README  TXT", 0x20, 20, 10);
  Slot readmeDeleted = readme;
  readmeDeleted[0] = 0xE5;
  std::vector<Slot> root{ShortEntry("DOCS       ", 0x10, 10, 0)};
  for (const Slot& s : LongEntries(u"readme.txt", Checksum(readme), true)) root.push_back(s);
  root.push_back(readmeDeleted);
  root.push_back(ShortEntry("\xE5MPTY   DAT", 0x20, 0, 0));
  root.push_back(ShortEntry("\xE5SED    DAT", 0x20, 30, 10));
  root.push_back(ShortEntry("\xE5SEDDIR   ", 0x10, 30, 0));  // a deleted folder in use: not listed
  root.push_back(ShortEntry("\xE5IG     BIN", 0x20, 40, 1536));
  root.push_back(ShortEntry("\xE5LD        ", 0x10, 50, 0));
  root.push_back(ShortEntry("\xE5MPTYDIR   ", 0x10, 60, 0));
  root.push_back(ShortEntry("KEEP       ", 0x10, 12, 0));
  img.PutSlots(img.Root(), 0, root);
  img.PutSlots(img.Cluster(10), 0,
               {Dot(10), DotDot(0), ShortEntry("\xE5OTE    TXT", 0x20, 11, 100)});
  img.PutSlots(img.Cluster(50), 0, {Dot(50), DotDot(0), ShortEntry("A       TXT", 0x20, 51, 5)});
  img.PutSlots(img.Cluster(60), 0, {Dot(60), DotDot(0)});
  img.PutSlots(img.Cluster(12), 0, {Dot(12), DotDot(0), ShortEntry("LIVE    TXT", 0x20, 13, 0)});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RecordingSink events;
  h.SetReports(&events);
  RunFatFirstScan(h);

  EXPECT_EQ(Summary(h), (std::vector<std::string>{
                            "0 3 drive",
                            "1 3 DOCS",
                            "2 2 ?OTE.TXT 100 good",
                            "1 2 readme.txt 10 good",
                            "1 2 ?MPTY.DAT 0 good",   // size 0, cluster 0
                            "1 2 ?IG.BIN 1536 fair",  // its second cluster is in use
                            "1 4 ?LD",
                            "2 2 A.TXT 5 good",  // a live file of a deleted folder
                            "1 42 last D",
                        }));
  EXPECT_EQ(h.Scan().deletedFilesFound, 5u);
  EXPECT_EQ(h.Scan().foundEntries, 7u);
  const FoundEntry readmeRecord = h.Entries().GetAt(FindRecord(h, "readme.txt"));
  EXPECT_EQ(readmeRecord.startCluster, 20u);
  EXPECT_EQ(readmeRecord.startSector, 18u + img.Geo().firstDataSector);
  EXPECT_EQ(readmeRecord.attributes, 0x20);

  // The root's progress bars: one step per folder of the root folder.
  const std::vector<std::string> calls = events.Lines();
  const auto start = std::find(calls.begin(), calls.end(), "bar range 4");
  ASSERT_NE(start, calls.end());
  const std::vector<std::string> expectedStart{"bar range 4",
                                               "bar step 1",
                                               "bar pos 0",
                                               "dialog create",
                                               "dialog range 4",
                                               "dialog step 1",
                                               "dialog pos 0",
                                               "heading 正在搜索已删除的文件...",
                                               "label1 已扫描的记录:",
                                               "label2 找到的已删除文件:",
                                               "steps 1"};
  ASSERT_GE(static_cast<size_t>(calls.end() - start), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(start, start + 11), expectedStart);
  int steps = 0;
  for (const std::string& c : calls) steps += c == "steps 1";
  EXPECT_EQ(steps, 4);
  const auto lastCount = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) {
    return c.rfind("count", 0) == 0;
  });
  ASSERT_NE(lastCount, calls.rend());
  EXPECT_EQ(*lastCount, "count2 5");
  h.SetReports(nullptr);
}

TEST(FatWalk, LooksAtNineSlotsAfterTheEndMark) {
  ScanHarness h;
  FatImage img = Fat16();
  img.PutSlot(img.Root(), 9, ShortEntry("\xE5INTH   TXT", 0x20, 20, 1));
  img.PutSlot(img.Root(), 10,
              ShortEntry("\xE5"
                         "ENTH   TXT",
                         0x20, 21, 1));
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  EXPECT_EQ(Summary(h),
            (std::vector<std::string>{"0 3 drive", "1 2 ?INTH.TXT 1 good", "1 42 last D"}));
  EXPECT_EQ(h.Scan().entriesScanned, 10u);
}

TEST(FatWalk, RefusesAClusterWithTooManyImplausibleEntries) {
  ScanHarness h;
  // A subfolder with 4 used entries, some with impossible write dates: with 2 of 4
  // the cluster is not taken for a folder; with 1 of 4 it is, and that entry alone
  // is skipped.
  for (int bad : {1, 2}) {
    FatImage img = Fat16();
    img.SetFat(10, kEoc16);
    img.PutSlot(img.Root(), 0, ShortEntry("SUB        ", 0x10, 10, 0));
    const uint16_t badDates[] = {0, (44 << 9) | (13 << 5) | 1};
    std::vector<Slot> files;
    for (int i = 0; i < 4; ++i) {
      std::string name =
          "\xE5"
          "FILE" +
          std::to_string(i) + "  TXT";
      files.push_back(ShortEntry(name, 0x20, 20 + i, 1, i < bad ? badDates[i] : kGoodDate));
    }
    img.PutSlots(img.Cluster(10), 0, files);
    VolumeInfo v = img.Register(h.drives);
    PrepareFatScan(h, v);
    RunFatFirstScan(h);
    const size_t expected = bad == 1 ? 1 + 1 + 3 + 1 : 2;
    EXPECT_EQ(TableRecords(h).size(), expected) << bad << " bad dates";
  }
}

TEST(FatWalk, NeverEntersItsOwnAncestryOrTheFat32RootChain) {
  ScanHarness h;
  FatImage img(FatKind::k32, 8000, 1, 64);
  img.SetFat(2, 3);  // the root: 2 -> 3
  img.SetFat(3, 0x0FFFFFFF);
  img.SetFat(10, 0x0FFFFFFF);
  img.PutSlot(img.Root(), 0, ShortEntry("A          ", 0x10, 10, 0));
  Slot filler{};  // deleted long-name pieces: no end mark before the second cluster
  filler[0] = 0xE5;
  filler[11] = 0x0F;
  for (size_t i = 1; i < 16; ++i) img.PutSlot(img.Root(), i, filler);
  img.PutSlot(img.Cluster(3), 0, ShortEntry("\xE5NROOT  TXT", 0x20, 30, 1));  // root's 2nd cluster
  img.PutSlots(img.Cluster(10), 0,
               {ShortEntry("B          ", 0x10, 3, 0),   // into the root chain
                ShortEntry("C          ", 0x10, 10, 0),  // itself
                ShortEntry("\xE5NA     TXT", 0x20, 31, 1)});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  EXPECT_EQ(Summary(h), (std::vector<std::string>{"0 3 drive", "1 3 A", "2 2 ?NA.TXT 1 good",
                                                  "1 2 ?NROOT.TXT 1 good", "1 42 last D"}));
}

TEST(FatWalk, GivesUpADeletedFolderWhoseLiveFilesOutgrowTheVolume) {
  ScanHarness h;
  FatImage img = Fat16();
  img.PutSlot(img.Root(), 0,
              ShortEntry("\xE5"
                         "ARBAGE    ",
                         0x10, 50, 0));
  img.PutSlots(
      img.Cluster(50), 0,
      {ShortEntry("A       TXT", 0x20, 60, 100), ShortEntry("B       BIN", 0x20, 61, 4000000),
       ShortEntry("C       BIN", 0x20, 62, 4000000), ShortEntry("D       TXT", 0x20, 63, 1)});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  EXPECT_EQ(Summary(h), (std::vector<std::string>{"0 42 drive", "1 42 last D"}));
  EXPECT_EQ(h.Scan().foundEntries, 0u);
}

TEST(FatWalk, BrokenChainsEndTheirFolderAndTheScanGoesOn) {
  ScanHarness h;
  FatImage img = Fat16();
  img.SetFat(70, 71);  // a folder whose chain loops
  img.SetFat(71, 70);
  img.SetFat(72, 73);  // a folder whose chain leaves the volume
  img.SetFat(73, 0xFFF0);
  img.SetFat(74, 75);  // a deleted file's clusters loop: it is still listed
  img.SetFat(75, 74);
  img.PutSlots(img.Root(), 0,
               {ShortEntry("LOOPY      ", 0x10, 70, 0), ShortEntry("AWAY       ", 0x10, 72, 0),
                ShortEntry("\xE5OUND   TXT", 0x20, 80, 1)});
  img.PutSlot(img.Cluster(70), 0, ShortEntry("\xE5NSIDE  TXT", 0x20, 81, 1));
  img.PutSlot(img.Cluster(72), 0, ShortEntry("\xE5NSIDE  TXT", 0x20, 82, 1));
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  EXPECT_EQ(ChainLength(Volume(h), 70), 0u);
  RunFatFirstScan(h);
  EXPECT_EQ(Summary(h),
            (std::vector<std::string>{"0 3 drive", "1 2 ?OUND.TXT 1 good", "1 42 last D"}));
}

TEST(FatWalk, RestoreTempFileLetsAnInUseClusterBeRecovered) {
  ScanHarness h;
  FatImage img = Fat16();
  img.SetFat(80, kEoc16);  // _RESTORE
  img.SetFat(81, kEoc16);  // TEMP
  img.SetFat(90, kEoc16);  // the restore copy's data
  img.SetFat(91, kEoc16);
  const Slot copy = ShortEntry("A0001234TXT", 0x20, 90, 100);
  Slot deleted = ShortEntry(
      "\xE5"
      "EPORT  TXT",
      0x20, 90, 100);
  std::memcpy(deleted.data() + 14, copy.data() + 14, 18);
  img.PutSlots(img.Root(), 0,
               {ShortEntry("_RESTORE   ", 0x10, 80, 0), deleted,
                ShortEntry("\xE5THER   TXT", 0x20, 91, 100)});
  img.PutSlots(img.Cluster(80), 0, {Dot(80), DotDot(0), ShortEntry("TEMP       ", 0x10, 81, 0)});
  img.PutSlots(img.Cluster(81), 0, {Dot(81), DotDot(80), copy});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  EXPECT_EQ(Summary(h),
            (std::vector<std::string>{"0 3 drive", "1 2 ?EPORT.TXT 100 good", "1 42 last D"}));
  const RestoreList& restore = State(h).restore;
  EXPECT_TRUE(restore.listed);
  EXPECT_EQ(restore.tempCluster, 81u);
  ASSERT_EQ(restore.entries.size(), 1u);
  EXPECT_EQ(restore.entries[0].startCluster, 90u);
}

TEST(FatWalk, DeepTreeIsWalkedWithoutDeepRecursion) {
  ScanHarness h;
  constexpr uint32_t kDepth = 3000;
  FatImage img(FatKind::k16, 8000, 1, 32);
  img.PutSlot(img.Root(), 0, ShortEntry("D          ", 0x10, 10, 0));
  for (uint32_t i = 0; i < kDepth; ++i) {
    const uint32_t c = 10 + i;
    img.SetFat(c, kEoc16);
    if (i + 1 < kDepth)
      img.PutSlot(img.Cluster(c), 0, ShortEntry("D          ", 0x10, c + 1, 0));
    else
      img.PutSlot(img.Cluster(c), 0,
                  ShortEntry("\xE5"
                             "EEP    TXT",
                             0x20, 7000, 1));
  }
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  const std::vector<FoundEntry> r = TableRecords(h);
  ASSERT_EQ(r.size(), kDepth + 3);
  EXPECT_EQ(r[kDepth].depth, static_cast<int32_t>(kDepth));
  EXPECT_STREQ(r[kDepth + 1].name, "?EEP.TXT");
  EXPECT_EQ(r[kDepth + 1].depth, static_cast<int32_t>(kDepth + 1));
  EXPECT_EQ(r[1].kind, 3);
}

TEST(FatWalk, FoldersListingEachOtherWithoutALoopAreNotWalkedOncePerPath) {
  ScanHarness h;
  // Folder k lists folders k+1 and k+2: no loop, but 2^40-ish paths. The walk
  // still ends, and the deleted file at the bottom is listed.
  FatImage img(FatKind::k12, 2000, 1, 6);
  constexpr uint32_t kFolders = 60, kFirst = 10;
  img.PutSlot(img.Root(), 0, ShortEntry("D0         ", 0x10, kFirst, 0));
  for (uint32_t k = 0; k < kFolders; ++k) {
    const uint32_t c = kFirst + k;
    img.SetFat(c, 0xFFF);
    std::vector<Slot> slots;
    for (uint32_t next : {c + 1, c + 2})
      if (next < kFirst + kFolders) slots.push_back(ShortEntry("D          ", 0x10, next, 0));
    if (k == kFolders - 1) slots.push_back(ShortEntry("\xE5OTTOM  TXT", 0x20, 1500, 1));
    img.PutSlots(img.Cluster(c), 0, slots);
  }
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  const std::vector<FoundEntry> r = TableRecords(h);
  EXPECT_GT(FindRecord(h, "?OTTOM.TXT"), 0);
  EXPECT_LT(r.size(), 4u * img.Geo().clusterLimit);
  EXPECT_STREQ(r.back().name, "last D");
}

TEST(FatWalk, UnreadableRootEndsBeforeTheSentinel) {
  ScanHarness h;
  FatImage img(FatKind::k32, 8000, 1, 64);
  img.SetFat(2, 2);  // the root chain loops: it measures 0
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  EXPECT_EQ(WalkFatFolder(h.Scan(), 0, 0), FatWalkResult::kNoChain);
  EXPECT_EQ(TableRecords(h).size(), 1u);
}

}  // namespace
}  // namespace tvo::test
