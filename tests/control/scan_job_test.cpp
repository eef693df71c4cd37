// The scan job over volumes of the FAT builders and the real test images, and the
// passes of the front end over what it reports: the lost-folder scan held at its
// first pause point or let run to its end, its stop, a pause, a cancel; the
// batching of a job's reports; and each engine's first scan stopping when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "fs/registry.h"
#include "os/drives.h"
#include "tests/control/recording.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/images.h"
#include "tests/support/queued_events.h"
#include "volume/drive_table.h"

namespace tvo {
namespace {

using namespace std::chrono_literals;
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

struct JobFixture : ::testing::Test {
  test::Recorders rec;
  MemoryTree& tree = rec.ui.tree;
  TreeItem drive = 0;
  char letter = '?';
  std::unique_ptr<test::LostFolderHold> held;

  void TearDown() override {
    held.reset();
    EndScan(rec.ws);
    rec.ws.driveRegistry.Clear();
  }

  // Scans the volume as an expansion of its node does. With hold, the lost-folder
  // scan stands at its first pause point when this returns, everything it posted
  // before shown; the display's events are cleared.
  void Scan(FatImage& img, bool hold) {
    letter = img.Register(rec.ws.driveRegistry).driveLetter;
    FillDriveTree(rec.ws, [](const std::string&, char) {});
    drive = DriveNodeOfIndex(rec.ws, DriveIndexOfLetter(rec.ws.driveTable, letter));
    ASSERT_NE(drive, 0u);
    if (hold)
      rec.ui.onTitle = [this](const std::string&) {
        held = std::make_unique<test::LostFolderHold>(rec.ws);
      };
    ASSERT_FALSE(OnTreeItemExpanding(rec.ws));
    tree.Expand(drive);
    OnTreeItemExpanded(rec.ws, drive, true);
    rec.ui.onTitle = nullptr;
    if (hold) {
      ASSERT_TRUE(held);
      held->WaitUntilParked();
      ASSERT_TRUE(test::PollUntil(rec.ws, [this] { return rec.ws.Job()->Events().Size() == 0; }));
    }
    rec.display.events.clear();
  }
  // Lets the scan run to its end; the passes have shown nothing of it meanwhile.
  void RunToItsEnd() {
    if (held) held->Release();
    rec.ws.Job()->Join();
  }
  int PassesUntilEnd() {
    int n = 0;
    while (PollScan(rec.ws) && n < 20) ++n;
    return n;
  }
  std::string X(const std::string& text) const { return std::string(1, letter) + ": " + text; }
};

TEST_F(JobFixture, LostFolderScanToItsEnd) {
  FatImage img = Volume(true);
  Scan(img, true);
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n正在扫描... [13/13]\n");
  // Held, it has shown its start: the range over the free clusters (100 and 101
  // of the first scan's folder, 200 and 201 of the lost one; 100 is not probed
  // again) and the stop caption.
  EXPECT_EQ(ScanState::kLostFolderScan, rec.ws.Job()->State());
  ASSERT_TRUE(PollScan(rec.ws)) << "a pass with nothing to show waits";
  EXPECT_TRUE(rec.display.events.empty());

  // Everything the scan reports from here on waits until a pass: the last cluster
  // and position stand for the earlier ones.
  RunToItsEnd();
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);
  EXPECT_EQ(PassesUntilEnd(), 1) << "the end has a pass of its own";
  EXPECT_FALSE(ScanReporting(rec.ws));
  EXPECT_EQ(rec.display.events,
            (std::vector<std::string>{
                "status " + X("二次扫描: 簇 ") + std::to_string(img.Geo().clusterLimit - 1), "pos 3",
                "status " + X("的所有扫描完成."), "stop ", "stop "}));
  // The placeholder is gone; a folder was found, so there is no note.
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n200 [6/7]\n");
  EXPECT_FALSE(PollScan(rec.ws));
}

TEST_F(JobFixture, HeldScanShowedItsStartInOrder) {
  FatImage img = Volume(true);
  letter = img.Register(rec.ws.driveRegistry).driveLetter;
  FillDriveTree(rec.ws, [](const std::string&, char) {});
  drive = DriveNodeOfIndex(rec.ws, DriveIndexOfLetter(rec.ws.driveTable, letter));
  rec.ui.onTitle = [this](const std::string&) {
    held = std::make_unique<test::LostFolderHold>(rec.ws);
  };
  tree.Expand(drive);
  OnTreeItemExpanded(rec.ws, drive, true);
  rec.ui.onTitle = nullptr;
  held->WaitUntilParked();
  ASSERT_TRUE(test::PollUntil(rec.ws, [this] { return rec.ws.Job()->Events().Size() == 0; }));
  const std::vector<std::string> texts = rec.display.events;
  const auto notice = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& e) { return e.rfind("notice", 0) == 0; });
  ASSERT_NE(notice, texts.end());
  EXPECT_EQ(std::vector<std::string>(notice + 1, texts.end()),
            (std::vector<std::string>{"range 4 16", "step 1", "pos 0", "stop 停止"}));
  EXPECT_EQ(rec.display.Only("status"),
            (std::vector<std::string>{"status " + X("首次 FAT 扫描正在进行..."),
                                      "status " + X("的首次扫描完成.")}));
}

TEST_F(JobFixture, StopButtonInterruptsTheScan) {
  FatImage img = Volume(false);
  Scan(img, true);
  StopScan(rec.ws);  // the stop button
  RunToItsEnd();
  PassesUntilEnd();
  EXPECT_FALSE(ScanReporting(rec.ws));
  auto texts = rec.display.Only("status");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "status " + X("的二次扫描中断."));
  EXPECT_TRUE(rec.display.Only("status " + X("二次扫描: 簇")).empty())
      << "stopped before its first cluster";
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

// A volume without a free cluster: the scan only appends "scan2 dummy" and ends;
// the passes must still end the scan visibly.
TEST_F(JobFixture, VolumeWithoutFreeClustersEndsVisibly) {
  FatImage img(FatKind::k12, 2000, 1, 6);
  UseAllBut(img, {});
  Scan(img, false);
  ASSERT_TRUE(test::PollUntil(rec.ws));
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X("的所有扫描完成."));
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_EQ(tree.Dump(drive),
            "首次扫描: 找不到已删除的文件. [13/13]\n二次扫描: 找不到已删除的文件. [13/13]\n");
}

// The events whose display depends on their values, one at a time while the
// scan stands.
TEST_F(JobFixture, RangeAndPositionBySize) {
  FatImage img = Volume(false);
  Scan(img, true);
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
    rec.ws.Job()->Events().Post(c.event);
    EXPECT_TRUE(PollScan(rec.ws));
    EXPECT_EQ(rec.display.events, c.shown) << test::EventText(c.event);
  }
}

// A scan that reports faster than the window shows: a pass shows what waited when
// it began, and returns.
TEST_F(JobFixture, APassEndsWhileTheScanReports) {
  struct EagerScanDisplay : test::RecordingDisplay {
    ProgressQueue* queue = nullptr;
    uint32_t next = 100;
    void SetProgressStatusText(const std::string& t) override {
      RecordingDisplay::SetProgressStatusText(t);
      if (!queue || next == 1100)
        return;  // so that a pass that never ends fails instead of hanging
      queue->Post(ClusterText{next++});
      queue->Post(ScanEndText{});  // news: the cluster after it is a kind anew
    }
  } display;
  FatImage img = Volume(false);
  Scan(img, true);
  rec.ws.SetDisplay(&display);
  display.queue = &rec.ws.Job()->Events();
  rec.ws.Job()->Events().Post(ClusterText{99});
  EXPECT_TRUE(PollScan(rec.ws));
  EXPECT_EQ(display.Only("status"), (std::vector<std::string>{"status " + X("二次扫描: 簇 99")}));
  EXPECT_EQ(test::QueuedEvents(rec.ws.Job()->Events()),
            (std::vector<std::string>{"cluster 100", "end text"}));
  display.queue = nullptr;
  rec.ws.SetDisplay(&rec.display);
}

// The recover command's pause: the scan stays parked and nothing it reported is
// shown until the pause ends; a pass inside the pause (a box's event loop) shows
// nothing either.
TEST_F(JobFixture, APausedJobShowsNothingUntilItGoesOn) {
  FatImage img = Volume(true);
  Scan(img, true);
  {
    ScanPause pause(rec.ws);
    EXPECT_EQ(rec.ws.Job()->State(), ScanState::kPaused);
    held->Release();
    rec.ws.Job()->Events().Post(ClusterText{5});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(PollScan(rec.ws));
    EXPECT_TRUE(rec.display.events.empty());
    EXPECT_FALSE(rec.ws.Job()->Ended()) << "the pause holds the scan at its pause point";
    EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n正在扫描... [13/13]\n");
  }
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kLostFolderScan);
  ASSERT_TRUE(test::PollUntil(rec.ws));
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X("的所有扫描完成."));
  EXPECT_EQ(tree.Dump(drive), "?LD [4/5]\n200 [6/7]\n");
}

TEST_F(JobFixture, EndingAJobLetsItsHeldScanGoAndShowsNothingMore) {
  FatImage img = Volume(false);
  Scan(img, true);
  EndScan(rec.ws);  // the window closing
  EXPECT_TRUE(rec.ws.Job()->Ended());
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kCancelled);
  EXPECT_FALSE(PollScan(rec.ws));
  EXPECT_TRUE(rec.display.events.empty());
}

// The command line's wait: it wakes on what the job posts and returns once the job
// has ended and all it reported is shown.
TEST_F(JobFixture, WaitForScanReturnsOnceEverythingIsShown) {
  FatImage img = Volume(true);
  letter = img.Register(rec.ws.driveRegistry).driveLetter;
  rec.ws.driveTable = BuildDriveTable(rec.ws.driveRegistry, rec.ws.VolumeNotifier());
  ScanRequest request;
  request.driveIndex = DriveIndexOfLetter(rec.ws.driveTable, letter);
  request.display = &rec.display;
  ASSERT_TRUE(StartScan(rec.ws, request));
  EXPECT_FALSE(StartScan(rec.ws, request)) << "one scan is started at a time";
  WaitForScan(rec.ws);
  EXPECT_FALSE(ScanReporting(rec.ws));
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X("的所有扫描完成."));
  // Without the lost-folder scan: it is stopped at its start and shows nothing.
  rec.display.events.clear();
  request.lostFolderScan = false;
  ASSERT_TRUE(StartScan(rec.ws, request));
  WaitForScan(rec.ws);
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kCancelled);
  EXPECT_TRUE(rec.ws.Job()->FirstScanEnded());
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X("的首次扫描完成."));
  EXPECT_EQ(rec.display.Only("notice").size(), 1u);
  EXPECT_TRUE(rec.display.Only("stop 停止").empty());
}

TEST(BatchedReports, NewsGoesAtOnceBehindTheProgressBeforeIt) {
  ProgressQueue queue;
  BatchedReports batch(queue);
  batch.Flush();  // the last flush was long ago: the next progress waits a while
  batch.Post(ClusterText{1});
  batch.Post(ClusterText{2});
  EXPECT_EQ(queue.Size(), 0u) << "progress waits in the batch";
  batch.Post(ScanEndText{});
  EXPECT_EQ(test::QueuedEvents(queue), (std::vector<std::string>{"cluster 2", "end text"}));

  // Progress goes on its own once the interval has passed, without a step lost.
  queue.Clear();
  batch.Post(StepBars{});
  std::this_thread::sleep_for(BatchedReports::kFlushInterval + 2ms);
  uint32_t posted = 1;
  while (queue.Size() == 0 && posted < 100) {
    batch.Post(StepBars{});
    ++posted;
  }
  EXPECT_LE(posted, 17u) << "the clock is read every 16 posts";
  batch.Flush();
  uint32_t steps = 0;
  for (const ProgressEvent& e : queue.Pending()) steps += std::get<StepBars>(e).times;
  EXPECT_EQ(steps, posted);

  // Dropped: nothing reaches the queue any more, progress that waited neither.
  queue.Clear();
  batch.Post(ClusterText{3});
  batch.Drop();
  batch.Post(ScanEndText{});
  batch.Flush();
  EXPECT_EQ(queue.Size(), 0u);
}

// Each engine's first scan stops at its next check when the scan is to stop: the
// FAT and exFAT walks before the next folder, the NTFS scan before the next chunk
// of records. Stopped before it began, each reads less than the whole scan does.
TEST(FirstScanStop, EachEngineStopsAtItsChecks) {
  for (const char* name : {"demo-fat16.img", "exfat.img", "ntfs-deleted.img"}) {
    SCOPED_TRACE(name);
    int64_t records[2] = {0, 0};
    for (const bool stop : {false, true}) {
      Workspace ws;
      int err = 0;
      const std::vector<char> letters = ws.driveRegistry.RegisterImage(test::ImagePath(name), &err);
      ASSERT_EQ(letters.size(), 1u);
      ws.driveTable = BuildDriveTable(ws.driveRegistry, ws.VolumeNotifier());
      VolumeInfo& v = ws.driveTable[DriveIndexOfLetter(ws.driveTable, letters[0])];
      ASSERT_EQ(AnalyzeVolume(ws.driveRegistry, v), AnalyzeResult::kAnalyzed);
      VolumeScan& scan = ws.NewScan();
      scan.volume = &v;
      scan.source = std::shared_ptr<SectorSource>(ws.driveRegistry.OpenDrive(v.driveLetter, &err));
      scan.engineState = v.engine->NewScan(scan);
      if (stop) scan.RequestStop();
      EngineScanOf(scan)->RunFirstScan();
      std::lock_guard lock(ws.Entries().Mutex());
      records[stop] = ws.Entries().GetSize();
    }
    EXPECT_LT(records[1], records[0]);
  }
}

}  // namespace
}  // namespace tvo
