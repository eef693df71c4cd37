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
  MemoryTree& tree = rec.ui.tree;
  TreeItem drive = 0;

  // The state at the end of the scan driver: the first scan found DIR1, the pump
  // runs but is paused until the second scan has counted its clusters.
  void SetUp() override {
    test::OneDrive("FAT16", 'E');
    drive = tree.InsertItem(0, kTreeLast, "disk (E:)", 10, 10);
    tree.SetItemData(drive, 2);
    ws.m_hScanDriveItem = drive;
    ws.m_nScanDriveItem = 2;
    test::FillTable({{"drive", 0, 3}, {"DIR1", 1, 3, kDir, 3}, {"last D", -1, 42}, {"scan2 d", -2, 42}});
    ws.Scan().m_nFirstScanEntries = 1;
    ws.m_bIdle = 0;
    AddFoundFolders(ws, 2, drive);
    ws.m_bIdle = 1;
    ws.m_pump.m_bProgressThreadAlive = 1;
    ws.m_pump.m_bProgressPaused = 1;
    ws.m_pump.m_bSecondScanFinished = 0;
    rec.display.events.clear();
  }

  // What the second scan does when it starts and has counted range clusters.
  void SecondScanStarts(uint32_t range) {
    ws.m_pump.m_bClearStopPending = 0;
    ws.m_pump.m_bSecondScanRunning = 1;
    ws.m_pump.m_bShowStopPending = 1;
    ws.m_pump.m_bSecondScanFoundFolder = 0;
    ws.m_pump.m_nProgressRange = range;
    ws.m_pump.m_bProgressPaused = 0;
    ws.m_pump.m_bProgressRangePending = 1;
    ws.m_pump.m_nProgressPos = 0;
  }
  void Probe(uint32_t cluster, bool free) {
    ws.m_pump.m_nCurrentCluster = cluster;
    ws.m_pump.m_bClusterTextPending = 1;
    if (free) {
      ++ws.m_pump.m_nProgressPos;
      ws.m_pump.m_bProgressPosPending = 1;
    }
  }
  // The end of RunSecondScan and of the thread procedure.
  void SecondScanEnds(bool cancelled = false) {
    ws.m_pump.m_bScanEndTextPending = 1;
    ws.m_pump.m_bClearStopPending = 1;
    ws.Scan().m_bStopSecondScan = 0;
    if (!cancelled) {
      ws.m_pump.m_bFinalTreeUpdatePending = 1;
      ws.m_pump.m_bFinishProgress = 1;
    }
    ws.m_pump.m_bSecondScanRunning = 0;
    ws.m_pump.m_bSecondScanFinished = 1;
  }
  int PassesUntilEnd() {
    int n = 0;
    while (ProgressPumpPass(ws) && n < 20) ++n;
    return n;
  }
};

TEST_F(PumpFixture, SecondScanToItsEnd) {
  Workspace ws;
  EXPECT_TRUE(ProgressPumpPass(ws)) << "a paused pump waits";
  EXPECT_TRUE(rec.display.events.empty());

  SecondScanStarts(1000);
  ASSERT_TRUE(ProgressPumpPass(ws));
  Probe(7, true);
  ASSERT_TRUE(ProgressPumpPass(ws));
  Probe(8, false);
  Probe(9, true);
  ASSERT_TRUE(ProgressPumpPass(ws));

  // Cluster 9 held a folder: the candidate is renamed, a new one follows.
  {
    FoundEntryTable& t = ws.Entries();
    std::lock_guard lock(t.Mutex());
    FoundEntry e = t.GetAt(3);
    e.depth = 1;
    e.kind = 4;
    e.attributes = kDir;
    e.startCluster = 9;
    SetEntryName(e, "9");
    e.role = kRoleFound;
    t.InsertAt(3, e);
    SetEntryName(e, "xxx");
    e.role = kRolePlaceholder;
    t.InsertAt(4, e);
  }
  ++ws.Scan().m_nFoundEntries;
  ws.m_pump.m_bSecondScanFoundFolder = 1;
  ws.m_pump.m_bTreeUpdatePending = 1;
  ASSERT_TRUE(ProgressPumpPass(ws));
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n9 [6/7]\n正在扫描... [13/13]\n");

  SecondScanEnds();
  EXPECT_EQ(PassesUntilEnd(), 1);
  EXPECT_FALSE(ProgressPumpAlive(ws));
  EXPECT_EQ(ProgressPumpExitCode(ws), 43);
  EXPECT_EQ(rec.display.events,
            (std::vector<std::string>{"range 1000 16", "step 1", "pos 0", "stop 停止",
                                      "status E: 二次扫描: 簇 7", "pos 1", "status E: 二次扫描: 簇 9",
                                      "pos 2", "status E: 的所有扫描完成.", "stop ", "stop "}));
  // The placeholder is gone; a folder was found, so there is no note.
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n9 [6/7]\n");
  EXPECT_FALSE(ProgressPumpPass(ws));
}

TEST_F(PumpFixture, StopButtonInterruptsTheScan) {
  Workspace ws;
  SecondScanStarts(50);
  ProgressPumpPass(ws);
  Probe(3, true);
  // The stop button.
  ws.Scan().m_bStopSecondScan = 1;
  ws.m_pump.m_bSecondScanInterrupted = 1;
  SecondScanEnds();
  PassesUntilEnd();
  auto texts = rec.display.Only("status");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "status E: 的二次扫描中断.");
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

TEST_F(PumpFixture, RangeMessageBySize) {
  Workspace ws;
  for (uint32_t range : {65535u, 65536u, 4000000u}) {
    rec.display.events.clear();
    ws.m_pump.m_nProgressRange = range;
    ws.m_pump.m_bProgressRangePending = 1;
    ws.m_pump.m_bProgressPaused = 0;
    ProgressPumpPass(ws);
    ASSERT_FALSE(rec.display.events.empty());
    EXPECT_EQ(rec.display.events[0],
              "range " + std::to_string(range) + (range >= 65536 ? " 32" : " 16"));
    EXPECT_EQ(ws.m_pump.m_bProgressRangePending, 0);
  }
}

TEST_F(PumpFixture, PositionBeyondTheRangeIsNotShown) {
  Workspace ws;
  SecondScanStarts(2);
  ProgressPumpPass(ws);
  rec.display.events.clear();
  ws.m_pump.m_nProgressPos = 3;
  ws.m_pump.m_bProgressPosPending = 1;
  ProgressPumpPass(ws);
  EXPECT_TRUE(rec.display.Only("pos").empty());
  EXPECT_EQ(ws.m_pump.m_bProgressPosPending, 0);
}

// A volume without a free cluster: the scan only appends "scan2 dummy" and
// raises the end flags; the pump must still end the scan visibly.
TEST_F(PumpFixture, VolumeWithoutFreeClustersEndsVisibly) {
  Workspace ws;
  ws.m_pump.m_bClearStopPending = 0;
  ws.m_pump.m_bSecondScanRunning = 1;
  ws.m_pump.m_bShowStopPending = 1;
  ws.m_pump.m_nProgressRange = 0;
  {
    FoundEntryTable& t = ws.Entries();
    std::lock_guard lock(t.Mutex());
    FoundEntry e{};
    e.depth = -2;
    e.kind = 42;
    SetEntryName(e, "scan2 dummy");
    t.Add(e);
  }
  ws.m_pump.m_bProgressPaused = 0;
  SecondScanEnds();
  EXPECT_LE(PassesUntilEnd(), 2);
  EXPECT_FALSE(ProgressPumpAlive(ws));
  EXPECT_EQ(rec.display.Only("status"), (std::vector<std::string>{"status E: 的所有扫描完成."}));
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

TEST_F(PumpFixture, HeldOrCancelledPumpDoesNothingOfItsOwn) {
  Workspace ws;
  SecondScanStarts(10);
  ws.m_pump.m_bPumpHeld = 1;
  EXPECT_FALSE(ProgressPumpPass(ws));
  EXPECT_TRUE(rec.display.events.empty());
  ws.m_pump.m_bPumpHeld = 0;

  // A cancelled scan: the pump shows the end text but never ends itself nor
  // touches the tree; the next request ends it.
  ws.m_pump.m_bSecondScanCancelled = 1;
  SecondScanEnds(/*cancelled=*/true);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ProgressPumpPass(ws));
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n正在扫描... [13/13]\n");
  StopRunningScan(ws);
  EXPECT_FALSE(ProgressPumpAlive(ws));
  EXPECT_EQ(ProgressPumpExitCode(ws), 43);
}

TEST_F(PumpFixture, CloseEndsThePumpWith42) {
  Workspace ws;
  SecondScanStarts(10);
  ProgressPumpPass(ws);
  StopScansForClose(ws);
  EXPECT_FALSE(ProgressPumpAlive(ws));
  EXPECT_EQ(ProgressPumpExitCode(ws), 42);
  EXPECT_EQ(ws.Scan().m_bClosing, 1);
  EXPECT_EQ(ws.Scan().m_bStopSecondScan, 1);
}

}  // namespace
}  // namespace tvo
