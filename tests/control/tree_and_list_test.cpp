/*
 * Fills the found-entry table with crafted records and checks what the folder tree and the file
 * list make of them, without running a scan. AddFoundFolders turns the folder records into nodes
 * below the drive, ShowFolder lists the records directly below one record, and the tree's handlers
 * lead from a selected node to such a listing. What ties them together is a record's position in
 * the FillTable call, counted from 0 at the root: item data, shownUpTo, row params and folder
 * arguments all use it. A record inserted in the middle of a table therefore shifts the numbers
 * expected further down. A Dump line gives a node's text and its two image numbers, indented by
 * depth.
 */
#include <gtest/gtest.h>

#include "fs/exfat/exfat_engine.h"
#include "fs/fat/fat_engine.h"
#include "fs/ntfs/ntfs_engine.h"
#include "control/drive_tree.h"
#include "control/folder_list.h"
#include "fs/ntfs/ntfs_scan.h"
#include "tests/control/recording.h"
#include "tests/control/table_builder.h"

namespace tvo {
namespace {

using test::kDir;
using test::Rec;

// Stands for a drive whose node is being expanded: a FAT16 drive at index 0, its node in the tree
// and the placeholder below it. Tests that switch to NTFS call OneDrive again, which replaces the
// drive table but leaves the nodes and the record table as they were.
struct TreeFixture : ::testing::Test {
  test::Recorders rec;
  MemoryTree& tree = rec.ui.tree;
  TreeItem drive = 0;

  void SetUp() override {
    test::OneDrive(rec.ws, FatFileSystem(), "FAT16");
    drive = tree.InsertItem(0, kTreeLast, "disk (C:)", 10, 10);
    // The same 2 is passed to AddFoundFolders by the tests and comes back in the low bits of the
    // folder nodes' item data, so the three places have to agree.
    tree.SetItemData(drive, 2);
    AddPlaceholder(rec.ws, drive);
    rec.ws.tree.scanNode = drive;
    rec.ws.tree.scanNodeData = 2;
  }
  // Walks the whole tree from the invisible root 0 with a stack instead of recursion and compares
  // the texts exactly. It returns 0 when no node matches, so a misspelt text shows up as a wrong
  // handle or wrong data. With equal texts the first one met wins, which makes it fit only for
  // names that are unique in the tree.
  TreeItem Find(const std::string& text) const {
    std::vector<TreeItem> todo{0};
    while (!todo.empty()) {
      TreeItem n = todo.back();
      todo.pop_back();
      for (TreeItem c : tree.Children(n)) {
        if (tree.GetItemText(c) == text) return c;
        todo.push_back(c);
      }
    }
    return 0;
  }
};

// End of a FAT first scan: folders nest by depth, an entry at depth 1 after a
// folder at depth 3 goes two levels up, deleted folders under an existing one.
TEST_F(TreeFixture, FirstScanBuildsTheFolderNodes) {
  // Depths run 1, 2, 3, 4 and then drop to 1 at TOP2, so the fill has to climb from DEEP's level
  // back to the drive. F.TXT and G.TXT are files and get no node. Kind 3 shows as images 3/0, kind
  // 4 as 4/5.
  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, 3},
                           {"SUB", 2, 4, kDir, 9},
                           {"DEEP", 3, 4, kDir, 11},
                           {"F.TXT", 4, 2, 0x20, 12, 10},
                           {"TOP2", 1, 4, kDir, 14},
                           {"G.TXT", 1, 2, 0x20, 15, 5},
                           test::FirstScanEnd(),
                           test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_EQ(tree.Dump(drive),
            "DIR1 [3/0]\n"
            "  SUB [4/5]\n"
            "    DEEP [4/5]\n"
            "TOP2 [4/5]\n"
            "正在扫描... [13/13]\n");
  // The record index sits above the low six bits: DEEP is record 3, so its data is 2 | (3 << 6) =
  // 194. The placeholder's data is 0, which refers to no record.
  EXPECT_EQ(tree.GetItemData(Find("DEEP")), 2u | (3u << 6));
  EXPECT_EQ(tree.GetItemData(Find("正在扫描...")), 0u);
  // Selection notifications have to be on again once the fill is over, or a later click on a node
  // would list nothing.
  EXPECT_EQ(rec.ws.tree.selectNotify, 1);
}

TEST_F(TreeFixture, NotesForAFirstScanThatFoundNothing) {
  test::FillTable(rec.ws, {test::Root(42), test::FirstScanEnd(), test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_EQ(tree.Dump(drive), "首次扫描: 找不到已删除的文件. [13/13]\n正在扫描... [13/13]\n");

  // The same on NTFS: the note by the scan's status, and no placeholder.
  test::OneDrive(rec.ws, NtfsFileSystem(), "NTFS");
  // The FAT part left its notes below the drive. They are removed and the placeholder put back so
  // that the fill starts from the state SetUp made; the record table is still the one filled
  // above.
  DeleteChildren(rec.ws, drive);
  AddPlaceholder(rec.ws, drive);
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  // The test does not set the scan's status itself, so the expected note is chosen by the same
  // status query: an error note unless the status is kScanned.
  EXPECT_EQ(tree.Dump(drive), NtfsScanStatus(rec.ws.Scan()) != NtfsScanResult::kScanned
                                  ? "尝试扫描该驱动器时出现错误 (错误代码 10). [13/13]\n"
                                  : "找不到已删除的文件. [13/13]\n");
}

TEST_F(TreeFixture, NtfsEndNotes) {
  test::OneDrive(rec.ws, NtfsFileSystem(), "NTFS");
  // One entry between the root and the end entry: the note follows it.
  test::FillTable(rec.ws, {test::Root(42), {"OLD", 1, 4, kDir, 77}, test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_EQ(tree.Dump(drive), "OLD [4/5]\n找不到已删除的文件. [13/13]\n");

  // Files only: the empty note keeps the node expandable.
  DeleteChildren(rec.ws, drive);
  AddPlaceholder(rec.ws, drive);
  // Both records are files at depth 1, so no folder node comes out of this table and the drive
  // would otherwise be left without a child.
  test::FillTable(rec.ws,
                  {test::Root(3), {"a", 1, 2, 0, 1, 1}, {"b", 1, 2, 0, 2, 2}, test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_EQ(tree.Dump(drive), " [13/13]\n");

  // An orphaned folder gets the cyan icons.
  DeleteChildren(rec.ws, drive);
  AddPlaceholder(rec.ws, drive);
  Rec orphan{"$Orphan", 1, 4, kDir, 90};
  orphan.orphaned = 1;
  // The orphan has kind 4 like OLD above, which showed 4/5; only its orphaned flag leads to 6/7.
  // The file x at depth 2 adds no node.
  test::FillTable(rec.ws, {test::Root(3), orphan, {"x", 2, 2, 0, 91, 1}, test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_EQ(tree.Dump(drive), "$Orphan [6/7]\n");
}

// During the second scan only what follows the shown entries is added, up to the
// candidate "xxx".
TEST_F(TreeFixture, SecondScanAddsFoldersIncrementally) {
  // The end of the first scan.
  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, 3},
                           {"a", 2, 2, 0x20, 4, 1},
                           test::FirstScanEnd(),
                           test::TableEnd()});
  // Two records, DIR1 and a, belong to the first scan; the root and the end record are not
  // counted. Folders beyond them count as found by the second scan and get images 6/7.
  rec.ws.Scan().firstScanEntries = 2;
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  ASSERT_EQ(tree.Dump(drive), "DIR1 [3/0]\n正在扫描... [13/13]\n");

  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, 3},
                           {"a", 2, 2, 0x20, 4, 1},
                           test::FirstScanEnd(),
                           {"77", 1, 4, kDir, 77},
                           {"b", 2, 2, 0x20, 78, 1},
                           test::Candidate(80),
                           test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kLostFolderUpdate);
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n77 [6/7]\n正在扫描... [13/13]\n");
  // Record 5 is b, the last one before the candidate at 6. The candidate's own index must not be
  // counted as shown: in the next table record 6 is the real folder 80, and an update that starts
  // after 6 would miss it.
  EXPECT_EQ(rec.ws.tree.shownUpTo, 5);

  // The candidate became folder 80, with a subfolder; a new candidate follows.
  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, 3},
                           {"a", 2, 2, 0x20, 4, 1},
                           test::FirstScanEnd(),
                           {"77", 1, 4, kDir, 77},
                           {"b", 2, 2, 0x20, 78, 1},
                           {"80", 1, 4, kDir, 80},
                           {"SUB", 2, 4, kDir, 81},
                           test::Candidate(90),
                           test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kLostFolderUpdate);
  // DIR1 and 77 appear once although the table holds them again, because the update goes on from
  // record 6. New nodes go in before the placeholder, which stays last while the scan runs.
  EXPECT_EQ(tree.Dump(drive), "DIR1 [3/0]\n77 [6/7]\n80 [6/7]\n  SUB [6/7]\n正在扫描... [13/13]\n");
  EXPECT_EQ(rec.ws.tree.shownUpTo, 7);
}

// The surfaces are changed without the table's lock held: a widget that reports
// a selection change on an insertion (and so refills the list) must not find it
// taken.
TEST_F(TreeFixture, SurfacesAreFilledWithoutTheTableLock) {
  static int lockedDuringInsert = 0;
  // A static keeps its value when the test is run repeatedly in one process, so it is set back to
  // 0 here.
  lockedDuringInsert = 0;
  auto tableIsFree = [this] {
    // Takes the table's lock only if it can be had at once and gives it back on return. A failed
    // attempt is just counted; the count is checked after both surfaces have been filled.
    std::unique_lock lock(rec.ws.Entries().Mutex(), std::try_to_lock);
    if (!lock.owns_lock()) ++lockedDuringInsert;
  };
  struct ProbeTree : MemoryTree {
    std::function<void()> probe;
    TreeItem InsertItem(TreeItem p, TreeItem a, const std::string& t, int i, int s) override {
      probe();
      return MemoryTree::InsertItem(p, a, t, i, s);
    }
  } probeTree;
  struct ProbeList : test::RecordingList {
    std::function<void()> probe;
    void InsertRow(int row, const std::string& text) override {
      probe();
      test::RecordingList::InsertRow(row, text);
    }
  } probeList;
  // Both probes must be set before the first insertion, since calling an empty std::function
  // throws. The InsertItem for the drive node below already goes through the probe.
  probeTree.probe = tableIsFree;
  probeList.probe = tableIsFree;
  rec.ui.treeOverride = &probeTree;
  TreeItem node = probeTree.InsertItem(0, kTreeLast, "disk (C:)", 10, 10);
  probeTree.SetItemData(node, 2);
  AddPlaceholder(rec.ws, node);

  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, 3},
                           {"f", 2, 2, 0x20, 4, 1},
                           test::FirstScanEnd(),
                           test::TableEnd()});
  AddFoundFolders(rec.ws, 2, node, FolderFill::kFirstScanEnd);
  ShowFolder(rec.ws, probeList, 0, 1);
  EXPECT_EQ(probeTree.Dump(node), "DIR1 [3/0]\n正在扫描... [13/13]\n");
  EXPECT_EQ(probeList.rows.size(), 1u);
  EXPECT_EQ(lockedDuringInsert, 0);
  // probeTree is a local of this test while the recorders belong to the fixture and live longer,
  // so the pointer to it is taken back before it goes.
  rec.ui.treeOverride = nullptr;
}

TEST_F(TreeFixture, HandlersOfTheTree) {
  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, 3},
                           {"SUB", 2, 4, kDir, 9},
                           {"f", 3, 2, 0x20, 10, 1},
                           test::FirstScanEnd(),
                           test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_FALSE(OnTreeItemExpanding(rec.ws)) << "no scan is being started";

  // Selecting a folder node lists it; placeholders list nothing.
  tree.SelectItem(Find("SUB"));
  ASSERT_EQ(rec.ui.shownFolders.size(), 1u);
  // The pair is the drive index and the record index: drive 0, and SUB as record 2.
  EXPECT_EQ(rec.ui.shownFolders[0], std::make_pair(0, int64_t{2}));
  ASSERT_EQ(rec.ui.list.rows.size(), 1u);
  EXPECT_EQ(rec.ui.list.rows[0].cells[0], "f");
  tree.SelectItem(Find("正在扫描..."));
  EXPECT_EQ(rec.ui.shownFolders.size(), 1u);

  // The list's double click on a folder row lists it and selects its node without
  // the tree refilling the list; a file row does nothing.
  tree.SelectItem(drive);
  // Read after the drive has been selected, so that whatever that selection listed is already in
  // the count compared below.
  size_t shown = rec.ui.shownFolders.size();
  rec.ui.list.ClearList();
  // Record 3 is the file f, and 99 lies beyond the six records of the table; both are refused.
  EXPECT_FALSE(OpenFolderRow(rec.ws, rec.ui.list, 3));
  EXPECT_FALSE(OpenFolderRow(rec.ws, rec.ui.list, 99));
  // Listing a folder sets the columns even if it has no rows, so empty columns show that neither
  // refused call touched the list.
  EXPECT_TRUE(rec.ui.list.columns.empty());
  EXPECT_TRUE(OpenFolderRow(rec.ws, rec.ui.list, 2));
  EXPECT_EQ(tree.GetSelectedItem(), Find("SUB"));
  EXPECT_EQ(rec.ui.shownFolders.size(), shown);
  ASSERT_EQ(rec.ui.list.rows.size(), 1u);
  EXPECT_EQ(rec.ui.list.rows[0].cells[0], "f");
  // OpenFolderRow selects the node itself with the notification held back, which is why the count
  // above did not grow. It must be on again afterwards for the user's own selections.
  EXPECT_EQ(rec.ws.tree.selectNotify, 1);

  // Right clicks: the context item follows every click, the menu only on a drive.
  EXPECT_TRUE(OnTreeRightClick(rec.ws, drive, true));
  EXPECT_EQ(rec.ws.tree.contextNode, drive);
  EXPECT_FALSE(OnTreeRightClick(rec.ws, drive, false));
  EXPECT_FALSE(OnTreeRightClick(rec.ws, Find("DIR1"), true));
  EXPECT_EQ(rec.ws.tree.contextNode, Find("DIR1"));
  EXPECT_FALSE(OnTreeRightClick(rec.ws, 0, false));
  // A click on no item clears the context node instead of leaving DIR1 there, so a later command
  // cannot act on a stale node.
  EXPECT_EQ(rec.ws.tree.contextNode, 0u);
}

// A user's names that begin with "xxx" are names like any other: only the second
// scan's record under test is left out, known by its role, in the tree and the list.
TEST_F(TreeFixture, NamesBeginningWithXxxAreShown) {
  // Same name, depth, kind and attributes as test::Candidate makes; apart from the cluster only
  // the role differs, kFound here by default.
  const Rec userFolder{"xxx", 1, 4, kDir, 5};
  const Rec userFile{"xxx", 1, 2, 0x20, 9, 3};
  test::FillTable(rec.ws, {test::Root(3),
                           userFolder,
                           {"xxx_notes.txt", 2, 2, 0x20, 6, 10},
                           userFile,
                           test::FirstScanEnd(),
                           test::TableEnd()});
  rec.ws.Scan().firstScanEntries = 3;
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kFirstScanEnd);
  EXPECT_EQ(tree.Dump(drive), "xxx [4/5]\n正在扫描... [13/13]\n");

  // While the second scan runs the tree grows up to the record under test only.
  test::FillTable(rec.ws, {test::Root(3),
                           userFolder,
                           {"xxx_notes.txt", 2, 2, 0x20, 6, 10},
                           userFile,
                           test::FirstScanEnd(),
                           {"77", 1, 4, kDir, 77},
                           {"b", 2, 2, 0x20, 78, 1},
                           test::Candidate(80),  // the record under test
                           test::TableEnd()});
  AddFoundFolders(rec.ws, 2, drive, FolderFill::kLostFolderUpdate);
  EXPECT_EQ(tree.Dump(drive), "xxx [4/5]\n77 [6/7]\n正在扫描... [13/13]\n");
  EXPECT_EQ(rec.ws.tree.shownUpTo, 6);

  test::RecordingList& list = rec.ui.list;
  ShowFolder(rec.ws, list, 0, 0);
  std::vector<std::string> names;
  for (const auto& row : list.rows) names.push_back(row.cells[0]);
  // Records 1, 3 and 5 are the ones at depth 1 that are shown. The candidate, record 7, has that
  // depth and the name "xxx" too and is still left out.
  EXPECT_EQ(names, (std::vector<std::string>{"xxx", "xxx", "77"}));
  ShowFolder(rec.ws, list, 0, 1);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].cells[0], "xxx_notes.txt");
}

struct ListFixture : ::testing::Test {
  test::Recorders rec;
  test::RecordingList& list = rec.ui.list;
};

TEST_F(ListFixture, ColumnsBeforeAnyFolder) {
  SetColumns(list, ColumnSet::kNoDrive);
  EXPECT_EQ(list.columns, (std::vector<std::string>{"名称", "大小", "恢复可能性", "起始"}));
  EXPECT_EQ(list.widths, (std::vector<int>{150, 100, 130, 100}));
}

TEST_F(ListFixture, RootFolderOfAFatDrive) {
  test::OneDrive(rec.ws, FatFileSystem(), "FAT32");
  Rec fair{"B.TXT", 1, 2, 0x20, (1ull << 32) | 7, 100};
  fair.conditionFair = 1;
  // Records by index: DIR1 1, A.TXT 2, B.TXT 3, GONE 4, odd 5, the folder 12 at 7, the candidate
  // 9, the table's end 10. The root's list leaves out the depth 2 files, the kind 11 record, the
  // candidate and whatever stands behind the table's end.
  test::FillTable(rec.ws, {test::Root(3),
                           {"DIR1", 1, 3, kDir, (1ull << 32) | 5},
                           {"A.TXT", 2, 2, 0x20, 6, 1},
                           fair,
                           {"GONE", 1, 4, kDir, 8},
                           {"odd", 1, 11, 0, 9},
                           test::FirstScanEnd(),
                           {"12", 1, 4, kDir, 12},
                           {"C.TXT", 2, 2, 0x20, 13, 3},
                           test::Candidate(14),
                           test::TableEnd(),
                           {"after", 1, 2, 0x20, 15, 1}});
  rec.ws.Scan().firstScanEntries = 5;
  ShowFolder(rec.ws, list, 0, 0);
  EXPECT_EQ(list.columns[3], "起始簇");
  ASSERT_EQ(list.rows.size(), 4u);
  struct Want {
    const char* name;
    int image;
    int64_t param;
    const char* size;
    const char* condition;
    const char* start;
  };
  // param is the record's index in the table, not the row number: B.TXT is row 1 but record 3. The
  // start column shows the low 32 bits only, so (1 << 32) | 7 reads "7". The folder 12 gets image
  // 6 because it lies beyond the five first-scan entries, while GONE, also kind 4, keeps 4.
  const Want want[] = {{"DIR1", 3, 1, "", "", "5"},
                       {"B.TXT", 2, 3, "100", "fair", "7"},
                       {"GONE", 4, 4, "", "", "8"},
                       {"12", 6, 7, "", "", "12"}};
  for (size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(want[r].name);
    EXPECT_EQ(list.rows[r].cells[0], want[r].name);
    EXPECT_EQ(list.rows[r].image, want[r].image);
    EXPECT_EQ(list.rows[r].param, want[r].param);
    EXPECT_EQ(list.rows[r].cells[1], want[r].size);
    EXPECT_EQ(list.rows[r].cells[2], want[r].condition);
    EXPECT_EQ(list.rows[r].cells[3], want[r].start);
  }

  // While the first scan runs nothing counts as found by the second scan.
  rec.ws.NewJob(0, true);  // not started: its first scan has not ended
  rec.ws.Scan().foundEntries = 6;
  rec.ws.Scan().firstScanEntries = 5;
  ShowFolder(rec.ws, list, 0, 0);
  // The folder 12, shown with image 6 above, now has the image of an ordinary kind 4 folder,
  // although firstScanEntries is still 5.
  EXPECT_EQ(list.rows[3].image, 4);
  rec.ws.NewScan();
  // A count of 0 makes the list stay empty, as the next test checks, so the new scan is given a
  // count before anything is listed.
  rec.ws.Scan().foundEntries = 6;

  // A subfolder lists its own entries only; its files are "良好" when free.
  ShowFolder(rec.ws, list, 0, 1);
  // The listing ends where the depth falls back to 1 at B.TXT, so C.TXT, also at depth 2 but below
  // the folder 12, does not appear.
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].cells[0], "A.TXT");
  EXPECT_EQ(list.rows[0].cells[2], "良好");
}

TEST_F(ListFixture, FoldersThatShowNothing) {
  test::OneDrive(rec.ws, FatFileSystem(), "FAT16");
  test::FillTable(rec.ws,
                  {test::Root(3), {"A", 1, 2, 0x20, 3, 1}, test::FirstScanEnd(), test::TableEnd()},
                  /*driveIndex=*/1);
  // The records belong to drive 1 while drive 0 is asked for, so even the root, folder 0, has no
  // rows; -1 and 99 are no records of the table at all. The columns still follow the drive that
  // was asked for.
  for (int64_t folder : {int64_t{0}, int64_t{-1}, int64_t{99}}) {
    ShowFolder(rec.ws, list, 0, folder);
    EXPECT_TRUE(list.rows.empty()) << folder;
    EXPECT_EQ(list.columns[3], "起始簇");
  }
  test::FillTable(rec.ws,
                  {test::Root(3), {"A", 1, 2, 0x20, 3, 1}, test::FirstScanEnd(), test::TableEnd()});
  // Now the table belongs to drive 0 and A would be listed; overwriting the count that FillTable
  // set is what keeps the list empty.
  rec.ws.Scan().foundEntries = 0;
  ShowFolder(rec.ws, list, 0, 0);
  EXPECT_TRUE(list.rows.empty());
}

TEST(ConditionText, FatAndNtfs) {
  struct Case {
    const Engine* engine;
    uint8_t fair;
    uint8_t flags;
    const char* text;
  };
  // On FAT and exFAT the fair mark decides and the flags do not matter; on NTFS it is the other
  // way round. There bit 2 gives the encryption text even when combined with others (3 = 2 + 1, 6
  // = 4 + 2), bit 8 gives "fair" (9 = 8 + 1), and 1 or 4 alone change nothing.
  const Case cases[] = {
      {&FatFileSystem(), 0, 0, "良好"},
      {&FatFileSystem(), 1, 0, "fair"},
      {&FatFileSystem(), 0, 1, "良好"},
      {&ExfatFileSystem(), 1, 0, "fair"},
      {&NtfsFileSystem(), 1, 0, "良好"},
      {&NtfsFileSystem(), 0, 1, "良好"},  // compressed and sparse files are recovered
      {&NtfsFileSystem(), 0, 4, "良好"},
      {&NtfsFileSystem(), 0, 3, "无. 仍未支持已加密的文件"},
      {&NtfsFileSystem(), 0, 2, "无. 仍未支持已加密的文件"},
      {&NtfsFileSystem(), 0, 6, "无. 仍未支持已加密的文件"},
      {&NtfsFileSystem(), 0, 8, "fair"},  // an extension record is missing
      {&NtfsFileSystem(), 0, 9, "fair"},
  };
  for (const Case& c : cases) {
    FoundEntry e{};
    e.kind = 2;
    e.conditionFair = c.fair;
    e.dataFlags = c.flags;
    EXPECT_EQ(ConditionText(e, c.engine), c.text)
        << c.engine->FamilyName() << " " << int(c.fair) << " " << int(c.flags);
  }
}

TEST_F(ListFixture, NtfsColumnsAndCompressedFiles) {
  test::OneDrive(rec.ws, NtfsFileSystem(), "NTFS");
  Rec compressed{"c.bin", 1, 2, 0x20, 5000, 9};
  compressed.dataFlags = 1;
  Rec orphan{"lost", 1, 4, kDir, 6000};
  orphan.orphaned = 1;
  test::FillTable(rec.ws,
                  {test::Root(3), compressed, orphan, {"in", 1, 9, kDir, 7000}, test::TableEnd()});
  // All three records count as first-scan entries, so the orphan's image 6 below comes from its
  // flag and not from its position. The kind 9 folder keeps its own image.
  rec.ws.Scan().firstScanEntries = 3;
  ShowFolder(rec.ws, list, 0, 0);
  EXPECT_EQ(list.columns[3], "起始扇区");
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.rows[0].cells[2], "良好");
  EXPECT_EQ(list.rows[1].image, 6);
  EXPECT_EQ(list.rows[2].image, 9);
}

}  // namespace
}  // namespace tvo
