// The second scan: every free cluster probed as a deleted folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_table.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/queued_events.h"

namespace tvo::test {
namespace {

std::vector<std::string> Summary(ScanHarness& h, size_t from) {
  std::vector<std::string> out;
  for (std::string s : TableSummary(h, from)) {
    // sizes without the condition: the second scan's files are all in free clusters
    if (const size_t at = s.rfind(" good"); at != std::string::npos && at + 5 == s.size())
      s.resize(at);
    out.push_back(s);
  }
  return out;
}

void FirstThenSecondScan(ScanHarness& h) {
  RunFatFirstScan(h);
  RunFatSecondScan(h);
}

// Marks every cluster in use except the ones given.
void UseAllBut(FatImage& img, std::vector<uint32_t> freeClusters) {
  for (uint32_t c = 2; c < img.Geo().clusterLimit; ++c)
    if (std::find(freeClusters.begin(), freeClusters.end(), c) == freeClusters.end())
      img.SetFat(c, 0xFFFF);
}

Slot Dot(uint32_t c) { return ShortEntry(".          ", 0x10, c, 0); }
Slot DotDot(uint32_t c) { return ShortEntry("..         ", 0x10, c, 0); }

TEST(SecondScan, FindsALostFolderInAFreeCluster) {
  ScanHarness h;
  FatImage img(FatKind::k16, 8000, 1, 32);
  // 100: a lost folder with two recoverable files and one whose cluster is in use;
  // 101: zeros; 102: text; 103, 104: the two files' data; 105: a lost subfolder
  // of 100 with one file (106) - found inside 100, so not probed again.
  UseAllBut(img, {100, 101, 102, 103, 104, 105, 106});
  img.PutSlots(
      img.Cluster(100), 0,
      {Dot(100), DotDot(0),
       ShortEntry("\xE5"
                  "ETTER  TXT",
                  0x20, 103, 700),
       ShortEntry("PHOTO   JPG", 0x20, 104, 300), ShortEntry("\xE5SED    TXT", 0x20, 200, 9),
       ShortEntry("\xE5UB        ", 0x10, 105, 0)});
  img.PutSlots(img.Cluster(105), 0,
               {Dot(105), DotDot(100), ShortEntry("\xE5NNER   TXT", 0x20, 106, 1)});
  const char text[] = "Dear reader, this cluster holds the text of a letter and nothing else. ";
  for (size_t off = 0; off + sizeof text <= 512; off += sizeof text - 1)
    std::memcpy(img.Cluster(102) + off, text, sizeof text - 1);
  std::memset(img.Cluster(103), 'L', 512);
  std::memset(img.Cluster(104), 0xFF, 300);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FirstThenSecondScan(h);
  EXPECT_EQ(Summary(h, 0),
            (std::vector<std::string>{"0 42 drive", "1 42 last D", "1 4 100", "2 2 ?ETTER.TXT 700",
                                      "2 2 PHOTO.JPG 300", "2 4 ?UB", "3 2 ?NNER.TXT 1",
                                      "1 4 xxx",  // the last rejected candidate, reused throughout
                                      "1 42 scan2 d"}));
  // What the window is to show, the newest position and cluster in place of the
  // older ones; the stop caption shown at the start gave way to the clear at the end.
  EXPECT_EQ(
      QueuedEvents(h.Scan().OwnEvents()),
      (std::vector<std::string>{"range 7", "cluster " + std::to_string(img.Geo().clusterLimit - 1),
                                "pos 6/7",  // 105 was marked by the walk of 100
                                "tree", "end text", "stop "}));
  EXPECT_TRUE(h.Scan().LostFolderFound());
  EXPECT_EQ(h.Scan().foundEntries, 5u);  // four records of the walk and the folder itself
  const FoundEntry folder = h.Entries().GetAt(2);
  EXPECT_EQ(folder.startCluster, 100u);
  EXPECT_EQ(folder.attributes, 0x10);
  EXPECT_EQ(folder.hasFoundChildren, 1);
  // The candidate's record names the last cluster probed (106, zeros), as its walk left it.
  EXPECT_EQ(h.Entries().GetAt(FindRecord(h, "xxx")).startCluster, 106u);
}

TEST(SecondScan, DoesNotProbeFoldersTheFirstScanListed) {
  ScanHarness h;
  FatImage img(FatKind::k16, 8000, 1, 32);
  UseAllBut(img, {100, 101});
  img.PutSlot(img.Root(), 0, ShortEntry("\xE5LD        ", 0x10, 100, 0));
  img.PutSlots(img.Cluster(100), 0,
               {Dot(100), DotDot(0),
                ShortEntry("\xE5"
                           "ILE    TXT",
                           0x20, 101, 5)});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FirstThenSecondScan(h);
  EXPECT_EQ(Summary(h, 0), (std::vector<std::string>{"0 3 drive", "1 4 ?LD", "2 2 ?ILE.TXT 5",
                                                     "1 42 last D", "1 4 xxx", "1 42 scan2 d"}));
  EXPECT_EQ(QueuedEvents(h.Scan().OwnEvents()).at(2), "pos 1/2");
}

TEST(SecondScan, VolumeWithoutFreeClustersEndsVisibly) {
  ScanHarness h;
  FatImage img(FatKind::k12, 2000, 1, 6);
  UseAllBut(img, {});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FirstThenSecondScan(h);
  EXPECT_EQ(Summary(h, 0), (std::vector<std::string>{"0 42 drive", "1 42 last D", "1 42 scan2 d",
                                                     "1 42 scan2 dummy"}));
  // No range and no cluster: nothing was probed.
  EXPECT_EQ(QueuedEvents(h.Scan().OwnEvents()), (std::vector<std::string>{"end text", "stop "}));
}

TEST(SecondScan, Fat32CountAndProbeAndAStopRequest) {
  ScanHarness h;
  FatImage img(FatKind::k32, 8000, 1, 64);
  for (uint32_t c = 3; c < img.Geo().clusterLimit; ++c)
    if (c != 500 && c != 501) img.SetFat(c, 0x0FFFFFFF);
  img.PutSlots(img.Cluster(500), 0,
               {Dot(500), DotDot(0), ShortEntry("\xE5OST    TXT", 0x20, 501, 10)});
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  FirstThenSecondScan(h);
  EXPECT_EQ(Summary(h, 0),
            (std::vector<std::string>{"0 42 drive", "1 42 last D", "1 4 500", "2 2 ?OST.TXT 10",
                                      "1 4 xxx", "1 42 scan2 d"}));
  EXPECT_EQ(QueuedEvents(h.Scan().OwnEvents()).at(0), "range 2");

  // A stop request before the first cluster: nothing probed, the end still shown.
  ScanHarness again;
  VolumeInfo w = img.Register(again.drives);
  PrepareFatScan(again, w);
  again.Scan().RequestStop();
  FirstThenSecondScan(again);
  EXPECT_EQ(QueuedEvents(again.Scan().OwnEvents()),
            (std::vector<std::string>{"range 2", "end text", "stop "}));
}

TEST(SecondScan, ClustersBeyondWhatTheTableCanNumberAreNotProbed) {
  ScanHarness h;
  // A FAT16 boot sector claiming four billion clusters: the scan ends at the last
  // cluster the image holds, before the 65,536 cluster numbers the table can hold.
  FatImage img(FatKind::k16, 8000, 1, 32);
  VolumeInfo v = img.Register(h.drives);
  ChangeGeometry(v, [](FatGeometry& g) {
    g.totalSectors = 0xFFFFFFFF;
    g.clusterLimit = 0xFFFFFFF0;
  });
  PrepareFatScan(h, v);
  FirstThenSecondScan(h);
  const uint64_t onImage = img.bytes.size() / 512 - img.Geo().firstDataSector + 2;
  EXPECT_EQ(QueuedEvents(h.Scan().OwnEvents()).at(1), "cluster " + std::to_string(onImage - 1));
  EXPECT_LE(State(h).clusterMap.size(), 0x10000u);
}

TEST(SecondScan, RunsOnItsThreadWhileTheOtherSidePausesItAndReadsTheTable) {
  ScanHarness h;
  FatImage img(FatKind::k16, 8000, 1, 32);
  std::vector<uint32_t> lost;
  for (uint32_t k = 0; k < 20; ++k) {
    const uint32_t c = 1000 + 2 * k;
    lost.push_back(c);
    lost.push_back(c + 1);
    img.PutSlots(img.Cluster(c), 0,
                 {Dot(c), DotDot(0),
                  ShortEntry("\xE5"
                             "ATA    BIN",
                             0x20, c + 1, 10)});
  }
  for (uint32_t c = 5000; c < 6000; ++c) lost.push_back(c);  // empty free clusters
  UseAllBut(img, lost);
  VolumeInfo v = img.Register(h.drives);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  h.Entries().Add(RoleEntry(h.Scan().blankEntry, EntryRole::kTableEnd));
  ASSERT_TRUE(State(h).PrepareLostFolderScan());
  h.Scan().lostFolderScanPrepared = 1;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    h.Scan().Gate().Enter();
    State(h).RunLostFolderScan();
    h.Scan().Gate().Leave();
    done = true;
  });
  int pauses = 0;
  while (!done) {
    h.Scan().Gate().Pause();  // returns once the scan is parked or has ended
    {
      std::lock_guard lock(h.Entries().Mutex());
      const FoundEntryTable& t = h.Entries();
      for (int64_t i = 1; i < t.GetSize(); ++i) ASSERT_GE(t[i].depth, 1);
    }
    h.Scan().Gate().Resume();
    ++pauses;
  }
  worker.join();
  EXPECT_GT(pauses, 0);
  const std::vector<std::string> r = Summary(h, 0);
  ASSERT_EQ(r.size(), 2u + 40u + 2u);
  EXPECT_EQ(r[2], "1 4 1000");
  EXPECT_EQ(r[3], "2 2 ?ATA.BIN 10");
  EXPECT_EQ(r[41], "2 2 ?ATA.BIN 10");
  EXPECT_EQ(r[42], "1 4 xxx");
}

TEST(SecondScan, NotPreparedDoesNothing) {
  ScanHarness h;
  State(h).RunLostFolderScan();
}

}  // namespace
}  // namespace tvo::test
