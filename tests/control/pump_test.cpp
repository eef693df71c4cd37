// The progress pump over the real second scan: a FAT volume built in memory is
// scanned through the scan driver, its second-scan thread held at its first pause
// point or let run to its end, and what the pump then shows is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "os/drives.h"
#include "tests/control/recording.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/queued_events.h"
#include "volume/drive_table.h"

namespace tvo {
namespace {

using test::FatImage;
using test::FatKind;
using test::ShortEntry;

// Marks every cluster in use except the ones given.
void UseAllBut(FatImage& img, const std::vector<uint32_t>& freeClusters) {
  for (uint32_t c = 2; c < img.Geo().clusterLimit; ++c)
    if (std::find(freeClusters.begin(), freeClusters.end(), c) == freeClusters.end())
      img.SetFat(c, 0xFFFF);
}

// A FAT16 volume whose root lists the deleted folder ?LD (cluster 100, one
// deleted file in 101). With lostFolder, free cluster 200 holds a folder that no
// entry names, with a file in 201.
FatImage Volume(bool lostFolder) {
  FatImage img(FatKind::k16, 8000, 1, 32);
  std::vector<uint32_t> freeClusters{100, 101};
  img.PutSlot(img.Root(), 0, ShortEntry("\xE5LD        ", 0x10, 100, 0));
  img.PutSlots(img.Cluster(100), 0,
               {ShortEntry(".          ", 0x10, 100, 0), ShortEntry("..         ", 0x10, 0, 0),
                ShortEntry("\xE5"
                           "ILE    TXT",
                           0x20, 101, 5)});
  if (lostFolder) {
    freeClusters.insert(freeClusters.end(), {200, 201});
    img.PutSlots(img.Cluster(200), 0,
                 {ShortEntry(".          ", 0x10, 200, 0), ShortEntry("..         ", 0x10, 0, 0),
                  ShortEntry("\xE5OST    TXT", 0x20, 201, 7)});
  }
  UseAllBut(img, freeClusters);
  return img;
}

struct PumpFixture : ::testing::Test {
  test::Recorders rec;
  MemoryTree& tree = rec.ui.tree;
  TreeItem drive = 0;
  char letter = '?';
  bool held = false;

  void TearDown() override {
    Release();
    StopScansForClose(rec.ws);
    rec.ws.m_driveRegistry.Clear();
  }

  // Scans the volume through the scan driver, as an expansion of its node does.
  // With hold, the second scan stands at its first pause point when this returns:
  // it has shown nothing yet but asked for its range and the stop caption.
  void Scan(FatImage& img, bool hold) {
    letter = img.Register(rec.ws.m_driveRegistry).driveLetter;
    FillDriveTree(rec.ws, [](const std::string&, int) {});
    drive = DriveNodeOfIndex(rec.ws, DriveIndexOfLetter(rec.ws.m_driveTable, letter));
    ASSERT_NE(drive, 0u);
    if (hold) {
      // Taken when the scan driver names the drive, before the thread exists.
      rec.ui.onTitle = [this](const std::string&) {
        rec.ws.Scan().m_secondScanGate.Pause();
        held = true;
      };
    }
    ASSERT_FALSE(OnTreeItemExpanding(rec.ws));
    tree.Expand(drive);
    OnTreeItemExpanded(rec.ws, drive, true);
    rec.ui.onTitle = nullptr;
    ASSERT_TRUE(rec.ws.m_hSecondScanThread.joinable());
    if (hold) {
      rec.ws.Scan().m_secondScanGate.Pause();  // returns once the thread is parked
      rec.ws.Scan().m_secondScanGate.Resume();
    }
    rec.display.events.clear();
  }
  void Release() {
    if (held) rec.ws.Scan().m_secondScanGate.Resume();
    held = false;
  }
  // Lets the scan run to its end; the pump has shown nothing of it meanwhile.
  void RunToItsEnd() {
    Release();
    if (rec.ws.m_hSecondScanThread.joinable()) rec.ws.m_hSecondScanThread.join();
  }
  int PassesUntilEnd() {
    int n = 0;
    while (ProgressPumpPass(rec.ws) && n < 20) ++n;
    return n;
  }
  std::string X(const std::string& text) const { return std::string(1, letter) + ": " + text; }
};

TEST_F(PumpFixture, SecondScanToItsEnd) {
  FatImage img = Volume(true);
  Scan(img, true);
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n正在扫描... [13/13]\n");

  // Free: 100 and 101 of the first scan's folder, 200 and 201 of the lost one; 100
  // is not probed again.
  ASSERT_TRUE(ProgressPumpPass(rec.ws));
  EXPECT_EQ(rec.display.events,
            (std::vector<std::string>{"range 4 16", "step 1", "pos 0", "stop 停止"}));
  ASSERT_TRUE(ProgressPumpPass(rec.ws)) << "a pump with nothing to show waits";
  EXPECT_EQ(rec.display.events.size(), 4u);

  // Everything the scan reports from here on waits until the pump passes: the
  // last cluster and position stand for the earlier ones.
  rec.display.events.clear();
  RunToItsEnd();
  EXPECT_EQ(PassesUntilEnd(), 1) << "the end has a pass of its own";
  EXPECT_FALSE(ProgressPumpAlive(rec.ws));
  EXPECT_EQ(ProgressPumpExitCode(rec.ws), PumpEnd::kEnded);
  EXPECT_EQ(rec.display.events,
            (std::vector<std::string>{
                "status " + X("二次扫描: 簇 ") + std::to_string(img.Geo().clusterLimit - 1),
                "pos 3", "status " + X("的所有扫描完成."), "stop ", "stop "}));
  // The placeholder is gone; a folder was found, so there is no note.
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n200 [6/7]\n");
  EXPECT_FALSE(ProgressPumpPass(rec.ws));
}

TEST_F(PumpFixture, StopButtonInterruptsTheScan) {
  FatImage img = Volume(false);
  Scan(img, true);
  ProgressPumpPass(rec.ws);
  // The stop button (the frame's handler).
  rec.ws.Scan().m_bStopSecondScan = 1;
  rec.ws.m_pump.m_bSecondScanInterrupted = 1;
  RunToItsEnd();
  PassesUntilEnd();
  EXPECT_FALSE(ProgressPumpAlive(rec.ws));
  auto texts = rec.display.Only("status");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "status " + X("的二次扫描中断."));
  EXPECT_TRUE(rec.display.Only("status " + X("二次扫描: 簇")).empty())
      << "stopped before its first cluster";
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

// A volume without a free cluster: the scan only appends "scan2 dummy" and ends;
// the pump must still end the scan visibly.
TEST_F(PumpFixture, VolumeWithoutFreeClustersEndsVisibly) {
  FatImage img(FatKind::k12, 2000, 1, 6);
  UseAllBut(img, {});
  Scan(img, false);
  RunToItsEnd();
  EXPECT_LE(PassesUntilEnd(), 2);
  EXPECT_FALSE(ProgressPumpAlive(rec.ws));
  EXPECT_EQ(rec.display.Only("status"),
            (std::vector<std::string>{"status " + X("的所有扫描完成.")}));
  EXPECT_TRUE(rec.display.Only("range").empty());
  EXPECT_EQ(rec.display.Only("stop"), (std::vector<std::string>{"stop ", "stop "}));
  EXPECT_EQ(tree.Dump(drive),
            "首次扫描: 找不到已删除的文件. [13/13]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

// The events whose display depends on their values, one at a time while the
// scan stands.
TEST_F(PumpFixture, RangeAndPositionBySize) {
  FatImage img = Volume(false);
  Scan(img, true);
  ProgressPumpPass(rec.ws);  // the scan's own range and caption
  const struct {
    ProgressEvent event;
    std::vector<std::string> shown;
  } cases[] = {
      {ProgressRange{65535}, {"range 65535 16", "step 1", "pos 0"}},
      {ProgressRange{65536}, {"range 65536 32", "step 1", "pos 0"}},
      {ProgressRange{4000000}, {"range 4000000 32", "step 1", "pos 0"}},
      {ProgressPosition{2, 2}, {"pos 2"}},
      {ProgressPosition{3, 2}, {}},  // beyond its range
  };
  for (const auto& c : cases) {
    rec.display.events.clear();
    rec.ws.m_pump.m_progressEvents.Post(c.event);
    EXPECT_TRUE(ProgressPumpPass(rec.ws));
    EXPECT_EQ(rec.display.events, c.shown) << test::EventText(c.event);
  }
}

// A scan that reports faster than the window shows: a pass shows what waited when
// it began, and returns.
TEST_F(PumpFixture, APassEndsWhileTheScanReports) {
  struct EagerScanDisplay : test::RecordingDisplay {
    ProgressQueue* queue = nullptr;
    uint32_t next = 100;
    void SetProgressStatusText(const std::string& t) override {
      RecordingDisplay::SetProgressStatusText(t);
      if (next == 1100) return;  // so that a pass that never ends fails instead of hanging
      queue->Post(ClusterText{next++});
      queue->Post(TreeUpdate{});
    }
  } display;
  display.queue = &rec.ws.m_pump.m_progressEvents;
  rec.ws.SetDisplay(&display);
  FatImage img = Volume(false);
  Scan(img, true);
  display.events.clear();
  rec.ws.m_pump.m_progressEvents.Post(ClusterText{99});
  EXPECT_TRUE(ProgressPumpPass(rec.ws));
  EXPECT_EQ(display.Only("status"), (std::vector<std::string>{"status " + X("二次扫描: 簇 99")}));
  EXPECT_EQ(test::QueuedEvents(rec.ws.m_pump.m_progressEvents),
            (std::vector<std::string>{"cluster 100", "tree"}));
  rec.ws.SetDisplay(&rec.display);
}

TEST_F(PumpFixture, HeldOrCancelledPumpDoesNothingOfItsOwn) {
  FatImage img = Volume(false);
  Scan(img, true);
  rec.ws.m_pump.m_bPumpHeld = 1;
  EXPECT_FALSE(ProgressPumpPass(rec.ws));
  EXPECT_TRUE(rec.display.events.empty());
  rec.ws.m_pump.m_bPumpHeld = 0;

  // A cancelled scan (a new request is on its way): the pump shows what the scan
  // reported but never ends itself nor touches the tree; the request ends it.
  rec.ws.m_pump.m_bSecondScanCancelled = 1;
  RunToItsEnd();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ProgressPumpPass(rec.ws));
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X("的所有扫描完成."));
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n正在扫描... [13/13]\n");
  StopRunningScan(rec.ws);
  EXPECT_FALSE(ProgressPumpAlive(rec.ws));
  EXPECT_EQ(ProgressPumpExitCode(rec.ws), PumpEnd::kEnded);
}

TEST_F(PumpFixture, CloseEndsThePumpWith42) {
  FatImage img = Volume(false);
  Scan(img, true);
  ProgressPumpPass(rec.ws);
  // The scan goes on once the close has asked it to stop, and the close waits.
  std::thread releaser([this] {
    while (!rec.ws.Scan().m_bClosing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Release();
  });
  StopScansForClose(rec.ws);
  releaser.join();
  EXPECT_FALSE(ProgressPumpAlive(rec.ws));
  EXPECT_EQ(ProgressPumpExitCode(rec.ws), PumpEnd::kClosed);
  EXPECT_EQ(rec.ws.Scan().m_bClosing, 1);
  EXPECT_FALSE(rec.ws.m_hSecondScanThread.joinable());
  EXPECT_EQ(rec.ws.m_pump.m_bSecondScanFinished, 1);
  // It stopped before its first cluster; the ended pump shows nothing more.
  const std::vector<std::string> left = test::QueuedEvents(rec.ws.m_pump.m_progressEvents);
  EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                           [](const std::string& e) { return e.rfind("cluster", 0) == 0; }));
  EXPECT_FALSE(ProgressPumpPass(rec.ws));
  EXPECT_TRUE(rec.display.Only("status").empty());
}

}  // namespace
}  // namespace tvo
