// The progress pump's flag protocol, driven by setting the flags as the second
// scan and its thread set them.
#include <gtest/gtest.h>

#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "tests/control/recording.h"
#include "tests/control/table_builder.h"

namespace tvo {
namespace {

using test::kDir;

struct PumpFixture : ::testing::Test {
  test::Recorders rec;
  CTvoDoc& doc = *GetScanDocument();
  MemoryTree& tree = rec.ui.tree;
  TreeItem drive = 0;

  // The state at the end of the scan driver: the first scan found DIR1, the pump
  // runs but is paused until the second scan has counted its clusters.
  void SetUp() override {
    test::OneDrive("FAT16", 'E');
    drive = tree.InsertItem(0, kTreeLast, "disk (E:)", 10, 10);
    tree.SetItemData(drive, 2);
    doc.m_hScanDriveItem = drive;
    doc.m_nScanDriveItem = 2;
    test::FillTable({test::Root(3), {"DIR1", 1, 3, kDir, 3}, test::FirstScanEnd(), test::TableEnd()});
    doc.m_nFirstScanEntries = 1;
    doc.m_bIdle = 0;
    AddFoundFolders(2, drive);
    doc.m_bIdle = 1;
    doc.m_bProgressThreadAlive = 1;
    doc.m_bProgressPaused = 1;
    doc.m_bSecondScanFinished = 0;
    rec.display.events.clear();
  }

  // What the second scan does when it starts and has counted range clusters.
  void SecondScanStarts(uint32_t range) {
    doc.m_bClearStopPending = 0;
    doc.m_bSecondScanRunning = 1;
    doc.m_bShowStopPending = 1;
    doc.m_bSecondScanFoundFolder = 0;
    doc.m_nProgressRange = range;
    doc.m_bProgressPaused = 0;
    doc.m_bProgressRangePending = 1;
    doc.m_nProgressPos = 0;
  }
  void Probe(uint32_t cluster, bool free) {
    doc.m_nCurrentCluster = cluster;
    doc.m_bClusterTextPending = 1;
    if (free) {
      ++doc.m_nProgressPos;
      doc.m_bProgressPosPending = 1;
    }
  }
  // The end of RunSecondScan and of the thread procedure.
  void SecondScanEnds(bool cancelled = false) {
    doc.m_bScanEndTextPending = 1;
    doc.m_bClearStopPending = 1;
    doc.m_bStopSecondScan = 0;
    if (!cancelled) {
      doc.m_bFinalTreeUpdatePending = 1;
      doc.m_bFinishProgress = 1;
    }
    doc.m_bSecondScanRunning = 0;
    doc.m_bSecondScanFinished = 1;
  }
  int PassesUntilEnd() {
    int n = 0;
    while (ProgressPumpPass() && n < 20) ++n;
    return n;
  }
};

TEST_F(PumpFixture, SecondScanToItsEnd) {
  EXPECT_TRUE(ProgressPumpPass()) << "a paused pump waits";
  EXPECT_TRUE(rec.display.events.empty());

  SecondScanStarts(1000);
  ASSERT_TRUE(ProgressPumpPass());
  Probe(7, true);
  ASSERT_TRUE(ProgressPumpPass());
  Probe(8, false);
  Probe(9, true);
  ASSERT_TRUE(ProgressPumpPass());

  // Cluster 9 held a folder: the candidate is renamed, a new one follows.
  {
    FoundEntryTable& t = doc.Entries();
    std::lock_guard lock(t.Mutex());
    FoundEntry e = t.GetAt(3);
    e.depth = 1;
    e.kind = 4;
    e.attributes = kDir;
    e.startCluster = 9;
    SetEntryName(e, "9");
    e.role = EntryRole::kFound;
    t.InsertAt(3, e);
    t.InsertAt(4, RoleEntry(e, EntryRole::kFolderCandidate));
  }
  ++doc.m_nFoundEntries;
  doc.m_bSecondScanFoundFolder = 1;
  doc.m_bTreeUpdatePending = 1;
  ASSERT_TRUE(ProgressPumpPass());
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n9 [6/7]\n正在扫描... [13/13]\n");

  SecondScanEnds();
  EXPECT_EQ(PassesUntilEnd(), 1);
  EXPECT_FALSE(ProgressPumpAlive());
  EXPECT_EQ(ProgressPumpExitCode(), 43);
  EXPECT_EQ(rec.display.events,
            (std::vector<std::string>{"range 1000 16", "step 1", "pos 0", "stop 停止",
                                      "status E: 二次扫描: 簇 7", "pos 1", "status E: 二次扫描: 簇 9",
                                      "pos 2", "status E: 的所有扫描完成.", "stop ", "stop "}));
  // The placeholder is gone; a folder was found, so there is no note.
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n9 [6/7]\n");
  EXPECT_FALSE(ProgressPumpPass());
}

TEST_F(PumpFixture, StopButtonInterruptsTheScan) {
  SecondScanStarts(50);
  ProgressPumpPass();
  Probe(3, true);
  // The stop button.
  doc.m_bStopSecondScan = 1;
  doc.m_bSecondScanInterrupted = 1;
  SecondScanEnds();
  PassesUntilEnd();
  auto texts = rec.display.Only("status");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "status E: 的二次扫描中断.");
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

TEST_F(PumpFixture, RangeMessageBySize) {
  for (uint32_t range : {65535u, 65536u, 4000000u}) {
    rec.display.events.clear();
    doc.m_nProgressRange = range;
    doc.m_bProgressRangePending = 1;
    doc.m_bProgressPaused = 0;
    ProgressPumpPass();
    ASSERT_FALSE(rec.display.events.empty());
    EXPECT_EQ(rec.display.events[0],
              "range " + std::to_string(range) + (range >= 65536 ? " 32" : " 16"));
    EXPECT_EQ(doc.m_bProgressRangePending, 0);
  }
}

TEST_F(PumpFixture, PositionBeyondTheRangeIsNotShown) {
  SecondScanStarts(2);
  ProgressPumpPass();
  rec.display.events.clear();
  doc.m_nProgressPos = 3;
  doc.m_bProgressPosPending = 1;
  ProgressPumpPass();
  EXPECT_TRUE(rec.display.Only("pos").empty());
  EXPECT_EQ(doc.m_bProgressPosPending, 0);
}

// A volume without a free cluster: the scan only appends "scan2 dummy" and
// raises the end flags; the pump must still end the scan visibly.
TEST_F(PumpFixture, VolumeWithoutFreeClustersEndsVisibly) {
  doc.m_bClearStopPending = 0;
  doc.m_bSecondScanRunning = 1;
  doc.m_bShowStopPending = 1;
  doc.m_nProgressRange = 0;
  {
    FoundEntryTable& t = doc.Entries();
    std::lock_guard lock(t.Mutex());
    FoundEntry blank{};
    blank.kind = 42;
    t.Add(RoleEntry(blank, EntryRole::kEmptyVolume));
  }
  doc.m_bProgressPaused = 0;
  SecondScanEnds();
  EXPECT_LE(PassesUntilEnd(), 2);
  EXPECT_FALSE(ProgressPumpAlive());
  EXPECT_EQ(rec.display.Only("status"), (std::vector<std::string>{"status E: 的所有扫描完成."}));
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

TEST_F(PumpFixture, HeldOrCancelledPumpDoesNothingOfItsOwn) {
  SecondScanStarts(10);
  doc.m_bPumpHeld = 1;
  EXPECT_FALSE(ProgressPumpPass());
  EXPECT_TRUE(rec.display.events.empty());
  doc.m_bPumpHeld = 0;

  // A cancelled scan: the pump shows the end text but never ends itself nor
  // touches the tree; the next request ends it.
  doc.m_bSecondScanCancelled = 1;
  SecondScanEnds(/*cancelled=*/true);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ProgressPumpPass());
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n正在扫描... [13/13]\n");
  StopRunningScan();
  EXPECT_FALSE(ProgressPumpAlive());
  EXPECT_EQ(ProgressPumpExitCode(), 43);
}

TEST_F(PumpFixture, CloseEndsThePumpWith42) {
  SecondScanStarts(10);
  ProgressPumpPass();
  StopScansForClose();
  EXPECT_FALSE(ProgressPumpAlive());
  EXPECT_EQ(ProgressPumpExitCode(), 42);
  EXPECT_EQ(doc.m_bClosing, 1);
  EXPECT_EQ(doc.m_bStopSecondScan, 1);
}

}  // namespace
}  // namespace tvo
