// The scan driver end to end over memory drives and the real test images: what the
// status line, the stop button, the boxes and the tree show, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "os/drives.h"
#include "tests/control/recording.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"
#include "volume/drive_table.h"

namespace tvo {
namespace {

using namespace std::chrono_literals;

struct ScanFixture : ::testing::Test {
  test::Recorders rec;
  MemoryTree& tree = rec.ui.tree;
  std::vector<std::pair<std::string, char>> menu;

  void SetUp() override { rec.ws.driveRegistry.Clear(); }
  void TearDown() override {
    EndScan(rec.ws);
    rec.ws.driveRegistry.Clear();
  }

  char AddImage(const std::string& name) {
    int err = 0;
    std::vector<char> letters = rec.ws.driveRegistry.RegisterImage(test::ImagePath(name), &err);
    EXPECT_EQ(letters.size(), 1u) << name << " errno " << err;
    return letters.empty() ? '?' : letters[0];
  }
  char AddBytes(std::vector<uint8_t> bytes, const std::string& name) {
    return rec.ws.driveRegistry.RegisterMemoryDrive(
        std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), name);
  }
  void Fill() {
    FillDriveTree(
        rec.ws, [this](const std::string& text, char letter) { menu.emplace_back(text, letter); });
  }
  TreeItem NodeOf(char letter) {
    return DriveNodeOfIndex(rec.ws, DriveIndexOfLetter(rec.ws.driveTable, letter));
  }
  // A click on the node's expand button: the scan starts and runs on its own.
  void Expand(TreeItem node) {
    if (OnTreeItemExpanding(rec.ws)) return;
    tree.Expand(node);
    OnTreeItemExpanded(rec.ws, node, true);
  }
  // Runs passes as the window's timer does until the job's reports are all shown.
  bool PumpToEnd() { return test::PollUntil(rec.ws); }
  // Expands the node and shows what the job reports up to the lost-folder scan's
  // first pause point, where it stands held.
  std::unique_ptr<test::LostFolderHold> ExpandHeld(TreeItem node) {
    std::unique_ptr<test::LostFolderHold> held;
    // Taken when the scan names the drive, before its job starts.
    rec.ui.onTitle = [&](const std::string&) {
      if (!held) held = std::make_unique<test::LostFolderHold>(rec.ws);
    };
    Expand(node);
    rec.ui.onTitle = nullptr;
    if (held) held->WaitUntilParked();
    return held;
  }
  // Expands the node and lets the passes show what the lost-folder scan posts at its
  // start ("停止" among it) before the scan goes on: a scan that ran whole between
  // two passes would have its end clear the caption before it was ever shown.
  void ExpandShowingTheStart(TreeItem node) {
    std::unique_ptr<test::LostFolderHold> held = ExpandHeld(node);
    ASSERT_TRUE(held);
    PollScan(rec.ws);
    held->Release();
  }
  // The status, stop, notice and box events without the cluster texts of the
  // second scan, which come as often as the pump passes.
  std::vector<std::string> Texts(char letter) const {
    const std::string cluster = std::string("status ") + letter + ": 二次扫描: 簇 ";
    std::vector<std::string> out;
    for (const std::string& e : rec.display.events) {
      if (e.rfind("status", 0) != 0 && e.rfind("stop", 0) != 0 && e.rfind("notice", 0) != 0 &&
          e.rfind("box", 0) != 0)
        continue;
      if (e.rfind(cluster, 0) != 0) out.push_back(e);
    }
    return out;
  }
  // Texts() of a first scan and a second scan that both run to their end; family
  // names the file system in the first scan's text.
  static std::vector<std::string> WholeScanTexts(char letter, const std::string& family = "FAT") {
    const std::string X(1, letter);
    return {"stop ",
            "status " + X + ": 首次 " + family + " 扫描正在进行...",
            "status " + X + ": 的首次扫描完成.",
            "notice 程序已经为与用户交流准备就绪.\n现在开始在后台进行扫描以搜索大量的文件.",
            "stop 停止",
            "status " + X + ": 的所有扫描完成.",
            "stop ",
            "stop "};
  }
  size_t ClusterTexts(char letter) const {
    return rec.display.Only(std::string("status ") + letter + ": 二次扫描: 簇 ").size();
  }
  std::string LastRecordName() {
    std::lock_guard lock(rec.ws.Entries().Mutex());
    FoundEntry e = rec.ws.Entries().GetAt(rec.ws.Entries().GetSize() - 1);
    return e.name.str();
  }
};

TEST_F(ScanFixture, FillsTheTreeWithOneNodePerDrive) {
  const char c = AddImage("fat16.img");
  const char d = AddImage("fat12.img");
  Fill();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0], std::make_pair(std::string("扫描驱动器 ") + c + ":", c));
  EXPECT_EQ(menu[1].second, d);
  TreeItem node = NodeOf(d);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(tree.GetItemData(node), 3u);
  EXPECT_EQ(tree.Dump(node), "正在扫描... [13/13]\n");
  EXPECT_EQ(tree.GetItemImage(node), rec.ws.driveTable[1].iconIndex);
}

TEST_F(ScanFixture, InitialUpdate) {
  AddImage("fat16.img");
  rec.ws.platformSupported = 0;
  EXPECT_FALSE(InitialTreeUpdate(rec.ws, nullptr));
  EXPECT_EQ(tree.GetChild(0), 0u);
  rec.ws.platformSupported = 1;
  rec.ws.tree.selectNotify = 0;
  EXPECT_TRUE(InitialTreeUpdate(rec.ws, nullptr));
  EXPECT_EQ(rec.ui.titles, (std::vector<std::string>{"请打开一个驱动器"}));
  EXPECT_EQ(rec.ws.tree.selectNotify, 1);
  EXPECT_NE(tree.GetChild(0), 0u);
}

TEST_F(ScanFixture, FatScanWithSecondScan) {
  const char x = AddImage("demo-fat16.img");
  Fill();
  TreeItem node = NodeOf(x);
  ExpandShowingTheStart(node);
  EXPECT_EQ(rec.ui.titles, (std::vector<std::string>{std::string("驱动器") + x + " "}));
  ASSERT_TRUE(PumpToEnd());
  ASSERT_NE(rec.ws.Job(), nullptr);
  EXPECT_TRUE(rec.ws.Job()->LostFolderScanReached());
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);
  EXPECT_FALSE(ScanReporting(rec.ws));

  EXPECT_EQ(Texts(x), WholeScanTexts(x));
  EXPECT_GE(ClusterTexts(x), 1u);
  // The command bar: the range of the free clusters, positions within it.
  std::vector<std::string> ranges = rec.display.Only("range");
  ASSERT_FALSE(ranges.empty());
  uint32_t range = 0;
  ASSERT_EQ(std::sscanf(ranges.back().c_str(), "range %u", &range), 1);
  EXPECT_EQ(ranges.back(), "range " + std::to_string(range) + " 16");
  uint32_t last = 0;
  bool afterRange = false;
  for (const std::string& e : rec.display.events) {
    if (e == ranges.back()) afterRange = true;
    uint32_t pos = 0;
    if (afterRange && std::sscanf(e.c_str(), "pos %u", &pos) == 1) {
      EXPECT_GE(pos, last);
      EXPECT_LE(pos, range);
      last = pos;
    }
  }
  EXPECT_GT(last, 0u);

  // The tree: the first scan's folders; the placeholder gave way to the note.
  const std::string dump = tree.Dump(node);
  EXPECT_NE(dump.find("?RCHIVE [4/5]\n  ?024 [4/5]\n    ?4 [4/5]\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("PROJECTS [3/0]\n  DATA [3/0]\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("正在扫描..."), std::string::npos) << dump;
  EXPECT_EQ(LastRecordName(), "scan2 d");
  EXPECT_FALSE(ScanBusy(rec.ws));
  // The list showed the root folder after the first scan.
  ASSERT_FALSE(rec.ui.shownFolders.empty());
  EXPECT_EQ(rec.ui.shownFolders.back(),
            std::make_pair(DriveIndexOfLetter(rec.ws.driveTable, x), int64_t{0}));
  // The drive table holds what the scan's analysis found.
  EXPECT_EQ(rec.ws.driveTable[DriveIndexOfLetter(rec.ws.driveTable, x)].engine,
            rec.ws.Job()->Volume().engine);
}

// The first scan runs on the job's worker: while it stands at the start of its
// lost-folder scan, the tree shows the first scan's folders and the placeholder,
// and no new request is taken before the first scan ended.
TEST_F(ScanFixture, TheFirstScanIsShownBeforeTheLostFolderScanChangesTheTable) {
  const char x = AddImage("demo-fat16.img");
  const char y = AddImage("fat16.img");
  Fill();
  TreeItem node = NodeOf(x);
  std::unique_ptr<test::LostFolderHold> held;
  rec.ui.onTitle = [&](const std::string&) {
    held = std::make_unique<test::LostFolderHold>(rec.ws);
  };
  Expand(node);
  rec.ui.onTitle = nullptr;
  ASSERT_TRUE(held);
  // Before a pass has shown the first scan's end, a scan is being started.
  EXPECT_TRUE(ScanBusy(rec.ws));
  EXPECT_TRUE(OnTreeItemExpanding(rec.ws));
  ScanDrive(rec.ws, NodeOf(y));
  EXPECT_EQ(rec.ws.Job()->Letter(), x) << "a second request is refused";
  EXPECT_FALSE(tree.IsExpanded(NodeOf(y)));

  held->WaitUntilParked();
  EXPECT_FALSE(ScanBusy(rec.ws));
  const std::string dump = tree.Dump(node);
  EXPECT_NE(dump.find("PROJECTS [3/0]"), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(dump.size() - std::string("正在扫描... [13/13]\n").size()),
            "正在扫描... [13/13]\n");
  held->Release();
  ASSERT_TRUE(PumpToEnd());
}

// The front ends' API as the command line uses it: a scan started from a request
// without a tree and polled to its end shows what a scan of the drive's node shows,
// and a selection is recovered into the folder the command chooses.
TEST_F(ScanFixture, FrontEndApiScansPollsAndRecovers) {
  const char x = AddImage("demo-fat16.img");
  Fill();
  ScanRequest request;
  request.driveIndex = DriveIndexOfLetter(rec.ws.driveTable, x);
  request.display = &rec.display;
  ASSERT_TRUE(StartScan(rec.ws, request));
  // The lost-folder scan is held at its start until a pass has shown its caption
  // ("停止"): a scan that ran whole between two polls would clear it unseen.
  test::LostFolderHold held(rec.ws);
  held.WaitUntilParked();
  EXPECT_TRUE(PollScan(rec.ws));
  held.Release();
  ASSERT_TRUE(PumpToEnd());
  EXPECT_FALSE(ScanReporting(rec.ws));
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);
  std::vector<std::string> texts = WholeScanTexts(x);
  texts.erase(texts.begin());  // the tree's request clears the caption first
  EXPECT_EQ(Texts(x), texts);
  EXPECT_EQ(tree.GetChild(0), NodeOf(x));
  EXPECT_EQ(tree.Dump(NodeOf(x)), "正在扫描... [13/13]\n") << "the tree is not touched";

  int64_t file = -1;
  {
    std::lock_guard lock(rec.ws.Entries().Mutex());
    for (int64_t i = 1; i < rec.ws.Entries().GetSize() && file < 0; ++i)
      if (rec.ws.Entries().GetAt(i).kind == kKindDeletedFile) file = i;
  }
  ASSERT_GE(file, 0);
  test::TempDir out;
  std::vector<RecoverResult> results;
  RecoverCommand command;
  command.selection = [file] { return std::vector<int64_t>{file}; };
  command.chooseTarget = [&out](std::string& folder) {
    folder = out.path();
    return true;
  };
  command.onFileDone = [&results](int64_t, RecoverResult r, const std::string&) {
    results.push_back(r);
  };
  rec.ui.boxes.clear();
  RecoverSelection(rec.ws, rec.ui, command);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].base, RecoverBase::kRecovered);
  ASSERT_FALSE(rec.ui.boxes.empty());
  EXPECT_EQ(rec.ui.boxes.front(), "文件被恢复到:\n" + out.path());
  EXPECT_EQ(rec.ws.targetFolder, out.path());  // kept for the next command
}

TEST_F(ScanFixture, NtfsScanHasNoSecondScan) {
  const char x = AddImage("ntfs.img");
  Fill();
  Expand(NodeOf(x));
  ASSERT_TRUE(PumpToEnd());
  const std::string X(1, x);
  std::vector<std::string> texts = Texts(x);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "status " + X + ": NTFS 扫描完成.");
  EXPECT_TRUE(rec.display.Only("notice").empty());
  EXPECT_FALSE(ScanReporting(rec.ws));
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);
  EXPECT_FALSE(rec.ws.Job()->LostFolderScanReached());
  EXPECT_FALSE(ScanBusy(rec.ws));
  EXPECT_EQ(LastRecordName(), "scan2 d");
}

// A file system that is reported but is none of the four (here: none at all):
// the first scan does nothing, the table holds only the root and the end entry.
TEST_F(ScanFixture, UnrecognisedFileSystemScansNothing) {
  const char x = AddBytes(std::vector<uint8_t>(64 * 1024, 0), "zeros.img");
  Fill();
  TreeItem node = NodeOf(x);
  Expand(node);
  ASSERT_TRUE(PumpToEnd());
  const std::string X(1, x);
  EXPECT_EQ(Texts(x),
            (std::vector<std::string>{"stop ", "status " + X + ": 首次 FAT 扫描正在进行...",
                                      "status " + X + ": 的首次扫描完成."}));
  EXPECT_EQ(tree.Dump(node), "首次扫描: 找不到已删除的文件. [13/13]\n正在扫描... [13/13]\n");
  EXPECT_FALSE(ScanBusy(rec.ws));
  EXPECT_FALSE(rec.ws.Job()->LostFolderScanReached());
  std::lock_guard lock(rec.ws.Entries().Mutex());
  ASSERT_EQ(rec.ws.Entries().GetSize(), 2);
  EXPECT_STREQ(rec.ws.Entries().GetAt(0).name, "drive");
  EXPECT_EQ(rec.ws.Entries().GetAt(0).depth, 0);
  EXPECT_STREQ(rec.ws.Entries().GetAt(1).name, "scan2 d");
  EXPECT_EQ(rec.ws.Entries().GetAt(0).role, EntryRole::kDriveRoot);
  EXPECT_EQ(rec.ws.Entries().GetAt(1).role, EntryRole::kTableEnd);
  EXPECT_EQ(rec.ws.Entries().GetAt(1).depth, 1);
  EXPECT_EQ(rec.ws.Entries().GetAt(1).startSector, 123456789u);
  EXPECT_EQ(rec.ws.Scan().firstScanEntries, 0u);
}

// A volume that cannot be opened: the admin box. A second request while the box
// is open is refused and its node collapses again.
TEST_F(ScanFixture, VolumeThatCannotBeOpenedWarnsAndCollapses) {
  const char x = AddImage("fat16.img");
  const char y = AddImage("fat12.img");
  rec.ws.driveRegistry.SetDriveOpenError(x, EACCES);
  Fill();
  TreeItem nodeX = NodeOf(x), nodeY = NodeOf(y);
  char scanningInBox = '?';
  rec.ui.onMessageBox = [&](const std::string&) {
    tree.Expand(nodeY);
    ScanDrive(rec.ws, nodeY);
    scanningInBox = rec.ws.Job()->Letter();
    rec.ui.onMessageBox = nullptr;
  };
  Expand(nodeX);
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(rec.ui.boxes, (std::vector<std::string>{std::string("只有管理员能够在驱动器 ") + x +
                                                    ": 上搜索已删除的文件"}));
  EXPECT_EQ(scanningInBox, x);
  EXPECT_FALSE(tree.IsExpanded(nodeY));
  EXPECT_FALSE(tree.IsExpanded(nodeX));
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kFailed);
  EXPECT_EQ(rec.ws.Job()->Failure(), ScanFailure::kNoAccess);
  EXPECT_FALSE(ScanBusy(rec.ws));
}

TEST_F(ScanFixture, DriveThatCannotBeAccessed) {
  // A FAT boot sector whose type cannot be decided: not analysable.
  std::string demo = test::ReadFileBytes(test::ImagePath("demo-fat16.img"));
  ASSERT_GT(demo.size(), 62u);
  demo.replace(54, 8, "        ");
  const char x = AddBytes(std::vector<uint8_t>(demo.begin(), demo.end()), "odd.img");
  Fill();
  TreeItem node = NodeOf(x);
  ASSERT_NE(node, 0u);
  Expand(node);
  ASSERT_TRUE(PumpToEnd());
  const std::string X(1, x);
  std::vector<std::string> texts = Texts(x);
  ASSERT_EQ(texts.size(), 3u);
  // The status text, then the box that names the support address.
  EXPECT_EQ(texts[1], "status " + X + ": 无法访问");
  EXPECT_EQ(texts[2],
            std::string("box! 这个驱动器的文件系统无法识别或 \"Trovanto Professional.exe\" 被移动 "
                        "(或网络连接被断开), 该程序因此无法启动. 关闭该程序并重新启动它. "
                        "如果问题仍然存在, 请发送电子邮件到 ") +
                "support@trovanto.example.");
  EXPECT_FALSE(tree.IsExpanded(node));
  EXPECT_FALSE(ScanBusy(rec.ws));

  // A drive that is gone: ProbeDrive fails.
  rec.display.events.clear();
  rec.ws.driveRegistry.Clear();
  Expand(node);
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(Texts(x), (std::vector<std::string>{"stop ", "status " + X + ": 无法访问"}));
  EXPECT_EQ(rec.ws.Job()->Failure(), ScanFailure::kUnreachable);
}

// The allocation table cannot be read: the scan says so and the program can scan
// another drive at once.
TEST_F(ScanFixture, UnreadableAllocationTableLeavesTheProgramReady) {
  std::string demo = test::ReadFileBytes(test::ImagePath("demo-fat16.img"));
  ASSERT_GT(demo.size(), 4096u);
  // The reserved sectors and one sector of the table: analysable, but the table
  // cannot be read whole.
  const uint16_t reserved = static_cast<uint8_t>(demo[14]) | (static_cast<uint8_t>(demo[15]) << 8);
  const char x =
      AddBytes(std::vector<uint8_t>(demo.begin(), demo.begin() + 512 * (reserved + 1)), "cut.img");
  const char y = AddImage("demo-fat16.img");
  Fill();
  TreeItem nodeX = NodeOf(x), nodeY = NodeOf(y);
  Expand(nodeX);
  ASSERT_TRUE(PumpToEnd());
  const std::string X(1, x);
  EXPECT_EQ(Texts(x), (std::vector<std::string>{"stop ", "status " + X + ": 无法访问"}));
  EXPECT_FALSE(tree.IsExpanded(nodeX));
  EXPECT_FALSE(ScanBusy(rec.ws));
  EXPECT_EQ(rec.ws.Job()->Failure(), ScanFailure::kUnreadable);

  rec.display.events.clear();
  Expand(nodeY);
  ASSERT_TRUE(PumpToEnd());
  std::vector<std::string> texts = rec.display.Only("status");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), std::string("status ") + y + ": 的所有扫描完成.");
}

// The table reads for the first scan but not for the second: the first scan's
// results stay, the placeholder goes, and the program can scan again.
TEST_F(ScanFixture, SecondScanThatCannotReadTheTable) {
  const char x = AddImage("demo-fat16.img");
  const char y = AddImage("fat16.img");
  Fill();
  TreeItem nodeX = NodeOf(x);
  rec.display.onDestroyDialog = [&] { rec.ws.driveRegistry.SetDriveOpenError(x, EIO); };
  Expand(nodeX);
  ASSERT_TRUE(PumpToEnd());
  rec.display.onDestroyDialog = nullptr;
  ASSERT_EQ(rec.display.Only("dialog-").size(), 1u) << "the first scan shows its dialog";
  const std::string X(1, x);
  std::vector<std::string> texts = Texts(x);
  EXPECT_EQ(texts.back(), "status " + X + ": 无法访问");
  EXPECT_TRUE(rec.display.Only("notice").empty());
  EXPECT_FALSE(rec.ws.Job()->LostFolderScanReached());
  EXPECT_FALSE(ScanBusy(rec.ws));
  EXPECT_FALSE(ScanReporting(rec.ws));
  EXPECT_FALSE(tree.IsExpanded(nodeX));
  const std::string dump = tree.Dump(nodeX);
  EXPECT_NE(dump.find("PROJECTS [3/0]"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("正在扫描..."), std::string::npos) << dump;

  rec.display.events.clear();
  Expand(NodeOf(y));
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(rec.display.Only("status").back(), std::string("status ") + y + ": 的所有扫描完成.");
}

// A request that ends before its first scan began leaves the table as the last scan
// left it: its finds are listed and recovered as before the request.
TEST_F(ScanFixture, ARequestThatFailsBeforeItsFirstScanKeepsTheLastFinds) {
  const char x = AddImage("demo-fat16.img");
  const char y = AddImage("fat16.img");
  rec.ws.driveRegistry.SetDriveOpenError(y, EACCES);
  Fill();
  Expand(NodeOf(x));
  ASSERT_TRUE(PumpToEnd());
  const int xIndex = DriveIndexOfLetter(rec.ws.driveTable, x);
  rec.ui.ShowFolder(xIndex, 0);
  const size_t rows = rec.ui.list.rows.size();
  ASSERT_GT(rows, 0u);

  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled at its start" : "refused");
    rec.ui.onTitle = [&](const std::string&) {
      if (cancel) CancelScan(rec.ws);
    };
    if (cancel) rec.ws.driveRegistry.SetDriveOpenError(y, 0);
    tree.Collapse(NodeOf(y));
    Expand(NodeOf(y));
    rec.ui.onTitle = nullptr;
    ASSERT_TRUE(PumpToEnd());
    EXPECT_FALSE(tree.IsExpanded(NodeOf(y)));
    EXPECT_EQ(rec.ws.Job()->Letter(), x) << "the last scan is the current one again";
    rec.ui.ShowFolder(xIndex, 0);
    EXPECT_EQ(rec.ui.list.rows.size(), rows);
  }

  int64_t file = -1;
  {
    std::lock_guard lock(rec.ws.Entries().Mutex());
    for (int64_t i = 1; i < rec.ws.Entries().GetSize() && file < 0; ++i)
      if (rec.ws.Entries().GetAt(i).kind == kKindDeletedFile) file = i;
  }
  ASSERT_GE(file, 0);
  test::TempDir out;
  RecoverCommand command;
  command.selection = [file] { return std::vector<int64_t>{file}; };
  command.chooseTarget = [&out](std::string& folder) {
    folder = out.path();
    return true;
  };
  rec.ui.boxes.clear();
  RecoverSelection(rec.ws, rec.ui, command);
  ASSERT_FALSE(rec.ui.boxes.empty());
  EXPECT_EQ(rec.ui.boxes.front(), "文件被恢复到:\n" + out.path());
}

TEST_F(ScanFixture, NewRequestCancelsTheSecondScan) {
  const char x = AddImage("demo-fat16.img");
  const char y = AddImage("fat16.img");
  Fill();
  TreeItem nodeX = NodeOf(x), nodeY = NodeOf(y);
  std::unique_ptr<test::LostFolderHold> held = ExpandHeld(nodeX);
  ASSERT_TRUE(held);
  const std::string before = tree.Dump(nodeX);
  ASSERT_NE(before.find("正在扫描..."), std::string::npos);
  for (int i = 0; i < 3; ++i) PollScan(rec.ws);

  // The held scan is let go by the request, which waits for it to stop.
  Expand(nodeY);
  held.reset();
  // The old scan ended without its final tree update; its node is collapsed.
  EXPECT_EQ(tree.Dump(nodeX), before);
  EXPECT_FALSE(tree.IsExpanded(nodeX));
  EXPECT_TRUE(tree.IsExpanded(nodeY));
  EXPECT_EQ(rec.ws.tree.scanNode, nodeY);
  ASSERT_TRUE(PumpToEnd());
  {
    std::lock_guard lock(rec.ws.Entries().Mutex());
    EXPECT_EQ(rec.ws.Entries().GetAt(0).volumeIndex, DriveIndexOfLetter(rec.ws.driveTable, y));
  }
  EXPECT_EQ(rec.display.Only("status").back(), std::string("status ") + y + ": 的所有扫描完成.");
}

TEST_F(ScanFixture, StopButtonInterruptsTheSecondScan) {
  const char x = AddImage("demo-fat16.img");
  Fill();
  std::unique_ptr<test::LostFolderHold> held = ExpandHeld(NodeOf(x));
  ASSERT_TRUE(held);
  StopScan(rec.ws);  // the stop button
  held->Release();
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(rec.display.Only("status").back(), std::string("status ") + x + ": 的二次扫描中断.");
  EXPECT_EQ(rec.display.Only("stop").back(), "stop ");
  EXPECT_TRUE(rec.ws.Job()->Interrupted());
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);
}

// The progress dialog's Cancel: the first scan stops (or does not begin), its finds
// are dropped, the drive's node closes and the status line says so; the program
// scans again at once.
TEST_F(ScanFixture, CancelledFirstScanShowsNoFinds) {
  const char x = AddImage("demo-fat16.img");
  Fill();
  TreeItem node = NodeOf(x);
  // Cancelled as the scan starts (a small image's first scan might end before a
  // later cancel came): the job cancels before or within its first scan alike.
  rec.ui.onTitle = [&](const std::string&) { CancelScan(rec.ws); };
  Expand(node);
  rec.ui.onTitle = nullptr;
  ASSERT_TRUE(PumpToEnd());
  const std::string X(1, x);
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X + ": 的首次扫描已取消.");
  EXPECT_FALSE(rec.display.dialog) << "the dialog went, if it stood";
  EXPECT_TRUE(rec.display.Only("notice").empty());
  EXPECT_FALSE(tree.IsExpanded(node));
  EXPECT_EQ(tree.Dump(node), "正在扫描... [13/13]\n");
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kCancelled);
  EXPECT_FALSE(rec.ws.Job()->FirstScanEnded());
  EXPECT_EQ(rec.ws.Entries().GetSize(), 0);
  // The list has nothing to show; the recover command finds nothing scanned.
  rec.ui.ShowFolder(DriveIndexOfLetter(rec.ws.driveTable, x), 0);
  EXPECT_TRUE(rec.ui.list.rows.empty());
  CancelScan(rec.ws);  // nothing left to cancel

  rec.display.events.clear();
  Expand(node);
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(rec.display.Only("status").back(), "status " + X + ": 的所有扫描完成.");
}

TEST_F(ScanFixture, CloseStopsTheSecondScanAndShowsNothingMore) {
  const char x = AddImage("demo-fat16.img");
  Fill();
  std::unique_ptr<test::LostFolderHold> held = ExpandHeld(NodeOf(x));
  ASSERT_TRUE(held);
  PollScan(rec.ws);
  const size_t shown = rec.display.events.size();
  EndScan(rec.ws);  // the window's close
  EXPECT_TRUE(rec.ws.Job()->Ended());
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kCancelled);
  EXPECT_FALSE(PollScan(rec.ws));
  EXPECT_EQ(rec.display.events.size(), shown);
}

// The recover command pauses the lost-folder scan from the notice on: the pause
// waits until the scan stands at its pause point, and what it reports meanwhile
// waits until the command is over.
TEST_F(ScanFixture, APauseFromTheNoticeOnWaitsUntilTheScanParks) {
  const char x = AddImage("demo-fat16.img");
  Fill();
  bool pausedWhileParked = false;
  bool shownWhilePaused = true;
  bool noticed = false;
  rec.display.onNotice = [&] {
    if (noticed) return;
    noticed = true;
    ScanPause pause(rec.ws);
    ScanJob& job = *rec.ws.Job();
    pausedWhileParked = job.State() == ScanState::kPaused && !ScanBusy(rec.ws);
    const size_t before = rec.display.events.size();
    // A pass inside a pass (a box's event loop) and a pass of a paused job: nothing.
    EXPECT_TRUE(PollScan(rec.ws));
    shownWhilePaused = rec.display.events.size() != before;
  };
  Expand(NodeOf(x));
  ASSERT_TRUE(PumpToEnd());
  rec.display.onNotice = nullptr;
  EXPECT_TRUE(pausedWhileParked);
  EXPECT_FALSE(shownWhilePaused);
  EXPECT_EQ(rec.display.Only("status").back(), std::string("status ") + x + ": 的所有扫描完成.");
}

TEST_F(ScanFixture, ScanCommandsFindTheirDrive) {
  const char x = AddImage("fat16.img");
  Fill();
  ScanDriveByLetter(rec.ws, x);
  EXPECT_EQ(rec.ws.tree.scanNode, NodeOf(x));
  ASSERT_TRUE(PumpToEnd());
  EXPECT_TRUE(rec.ws.Job()->LostFolderScanReached());

  // The context menu's command scans the node right-clicked last.
  ASSERT_TRUE(OnTreeRightClick(rec.ws, NodeOf(x), true));
  rec.display.events.clear();
  OnScanContextDrive(rec.ws);
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(rec.display.Only("status").front(),
            std::string("status ") + x + ": 首次 FAT 扫描正在进行...");
}

TEST_F(ScanFixture, ExfatScanSpeaksAsTheFatScanDoesNamingExfat) {
  const char x = AddImage("exfat.img");
  Fill();
  TreeItem node = NodeOf(x);
  ExpandShowingTheStart(node);
  ASSERT_TRUE(PumpToEnd());
  EXPECT_TRUE(rec.ws.Job()->LostFolderScanReached());
  EXPECT_EQ(rec.ws.Job()->State(), ScanState::kDone);

  EXPECT_EQ(Texts(x), WholeScanTexts(x, "exFAT"));
  EXPECT_GE(ClusterTexts(x), 1u);
  // The first scan's dialog, the bar stepped once per folder of the root.
  const auto& ev = rec.display.events;
  const auto open = std::find(ev.begin(), ev.end(), "dialog+");
  const auto close = std::find(ev.begin(), ev.end(), "dialog-");
  ASSERT_TRUE(open != ev.end() && close != ev.end() && open < close);
  EXPECT_EQ(std::count(open, close, "stepit"), 3);
  // The command bar's range is set just before the dialog opens, as on FAT.
  ASSERT_GE(open - ev.begin(), 3);
  EXPECT_EQ(*(open - 3), "range 3 16");

  const std::string dump = tree.Dump(node);
  EXPECT_NE(dump.find("照片 [3/0]\n  2024 [3/0]\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Archive [4/5]\n  old [4/5]\n    deeper [4/5]\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("二次扫描: 找不到已删除的文件."), std::string::npos) << dump;
  EXPECT_EQ(dump.find("正在扫描..."), std::string::npos) << dump;
  EXPECT_EQ(LastRecordName(), "scan2 d");
  EXPECT_FALSE(ScanBusy(rec.ws));
}

}  // namespace
}  // namespace tvo
