#include "control/drive_tree.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "control/scan_control.h"
#include "control/workspace.h"
#include "fs/engine.h"
#include "os/drives.h"
#include "texts/catalog.h"
#include "volume/drive_table.h"

namespace tvo {

namespace {

constexpr int kIconEmpty = 13;
ITreeSurface& Tree(Workspace& ws) { return ws.Ui().Tree(); }

void AppendNote(Workspace& ws, TreeItem node, TextId text) {
  ITreeSurface& tree = Tree(ws);
  TreeItem item =
      tree.InsertItem(node, kTreeLast, std::string(texts::Get(text)), kIconEmpty, kIconEmpty);
  tree.SetItemData(item, 0);
}

void DeleteLastChild(Workspace& ws, TreeItem node) {
  TreeItem last = Tree(ws).GetLastChild(node);
  if (last != 0) Tree(ws).DeleteItem(last);
}

// The engine of the drive of a node's item data, null when none reads it.
const Engine* DriveEngine(Workspace& ws, uint32_t driveItemData) {
  int index = ItemDrivePart(driveItemData) - 2;
  std::vector<VolumeInfo>& drives = ws.driveTable;
  if (index >= 0 && static_cast<size_t>(index) < drives.size()) return drives[index].engine;
  return ws.Scan().volume ? ws.Scan().volume->engine : nullptr;
}

}  // namespace

bool IsScannedDriveType(const VolumeInfo& v) {
  return v.driveType == kDriveRemovable || v.driveType == kDriveFixed ||
         v.driveType == kDriveRamDisk;
}

void FillDriveTree(Workspace& ws, const DriveMenuItem& addMenuItem) {
  ws.driveTable = BuildDriveTable(ws.driveRegistry, ws.VolumeNotifier());
  ITreeSurface& tree = Tree(ws);
  std::vector<VolumeInfo>& drives = ws.driveTable;
  for (size_t i = 0; i < drives.size(); ++i) {
    const VolumeInfo& v = drives[i];
    char letter = v.driveLetter;
    if (addMenuItem && letter >= 'A' && letter <= 'Z')
      addMenuItem(texts::Format(TextId::kScanDriveCommand, {letter}), letter);
    if (IsScannedDriveType(v)) {
      TreeItem node = tree.InsertItem(0, kTreeLast, v.displayName, v.iconIndex, v.iconIndex);
      tree.SetItemData(node, static_cast<uint32_t>(i + 2));
      AddPlaceholder(ws, node);
    }
  }
}

bool InitialTreeUpdate(Workspace& ws, const DriveMenuItem& addMenuItem) {
  if (!ws.platformSupported) return false;
  ws.Ui().SetWindowTitle(std::string(texts::Get(TextId::kNoDriveTitle)));
  ws.tree.selectNotify = true;
  FillDriveTree(ws, addMenuItem);
  return true;
}

void AddPlaceholder(Workspace& ws, TreeItem node) { AppendNote(ws, node, TextId::kPlaceholder); }

void AddSecondScanNothingFound(Workspace& ws, TreeItem node) {
  AppendNote(ws, node, TextId::kNoteSecondScanNothing);
}

void DeleteChildren(Workspace& ws, TreeItem node) {
  ITreeSurface& tree = Tree(ws);
  // The first child is asked for anew each time, as a deleted item can no longer lead to its
  // sibling.
  for (TreeItem c = tree.GetChild(node); c != 0; c = tree.GetChild(node)) tree.DeleteItem(c);
}

void RemoveLastDriveChild(Workspace& ws) {
  if (ws.tree.scanNode != 0) DeleteLastChild(ws, ws.tree.scanNode);
}

namespace {

// What the tree needs of one record, copied out under the table's lock so that
// the tree is changed (and may report selection changes that read the table)
// without holding it.
struct FolderRecord {
  int64_t index;
  int32_t depth;
  uint8_t attributes;
  int32_t kind;
  int32_t orphaned;
  bool candidate;  // the second scan's record under test
  std::string name;
};

// The records from first - 1 (the predecessor of the first shown) to the last
// shown; only the folders keep their names.
std::vector<FolderRecord> CopyFolderRecords(const FoundEntryTable& table, int64_t first,
                                            int64_t last) {
  std::vector<FolderRecord> out;
  // The first record shown needs a predecessor to compare depths with, so first must be at least
  // 1. For first 1 and last 3 the records 0 to 3 are copied, four in all.
  if (first < 1 || first > last) return out;
  out.reserve(static_cast<size_t>(last - first + 2));
  for (int64_t i = first - 1; i <= last; ++i) {
    const FoundEntry& e = table[i];
    FolderRecord r{i,
                   e.depth,
                   e.attributes,
                   e.kind,
                   e.orphaned,
                   e.role == EntryRole::kFolderCandidate,
                   std::string()};
    if (e.attributes & 0x10) r.name = e.name.str();
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

void AddFoundFolders(Workspace& ws, uint32_t driveItemData, TreeItem node, FolderFill fill) {
  ITreeSurface& tree = Tree(ws);
  DeleteLastChild(ws, node);

  // A volume without a lost-folder scan has its first scan's notes only.
  const Engine* engine = DriveEngine(ws, driveItemData);
  const bool firstScanOnly = engine && !engine->HasLostFolderScan();
  bool inserted = false;
  int64_t lastShown = -1;
  bool incremental = false;
  std::vector<FolderRecord> records;

  const bool nothingYet = ws.Scan().foundEntries == 0;
  if (nothingYet && fill == FolderFill::kFirstScanEnd) {
    // The end of a first scan that found nothing.
    const ScanJob* job = ws.Job();
    if (!firstScanOnly)
      AppendNote(ws, node, TextId::kNoteFirstScanNothing);
    else if (job && job->FirstScanOutcome() == FirstScanResult::kFailed)
      AppendNote(ws, node, TextId::kNoteScanError);
    else
      AppendNote(ws, node, TextId::kNoteNothingFound);
    inserted = true;
    lastShown = 0;
  } else if (!nothingYet) {
    incremental = fill == FolderFill::kLostFolderUpdate;
    int64_t start = 1;
    if (incremental) {
      int64_t shown = ws.tree.shownUpTo;
      if (shown == 0) shown = static_cast<int64_t>(ws.Scan().firstScanEntries.load());
      start = shown + 1;
    }
    // One consistent view of the table: before or after any change of the
    // second scan. The end entry "scan2 d" is never shown.
    const FoundEntryTable& table = ws.Entries();
    std::lock_guard lock(table.Mutex());
    lastShown = table.GetSize() - 2;
    records = CopyFolderRecords(table, start, lastShown);
  }

  TreeItem parent = node;
  TreeItem lastInserted = node;
  for (size_t k = 1; k < records.size(); ++k) {
    const FolderRecord& e = records[k];
    const FolderRecord& f = records[k - 1];
    if (incremental && e.candidate) {
      ws.tree.shownUpTo = e.index - 1;
      break;
    }
    if (e.depth > f.depth) {
      parent = lastInserted;
    } else if (e.depth < f.depth && !(incremental && parent == node)) {
      // Never above the drive node, whatever depths a damaged table holds.
      for (int64_t up = static_cast<int64_t>(f.depth) - e.depth; up > 0 && parent != node; --up)
        parent = tree.GetParent(parent);
    }
    if (!(e.attributes & 0x10)) continue;
    TreeItem item;
    if (e.kind == kKindDeletedFolder) {
      if (incremental || e.orphaned) {
        item = tree.InsertItem(parent, lastInserted, e.name, 6, 7);
        ws.tree.shownUpTo = e.index;
      } else {
        item = tree.InsertItem(parent, kTreeLast, e.name, 4, 5);
      }
    } else {
      item = tree.InsertItem(parent, kTreeLast, e.name, 3, 0);
    }
    tree.SetItemData(item, (driveItemData & 255) | (static_cast<uint32_t>(e.index) << 6));
    lastInserted = item;
    inserted = true;
  }

  if (!firstScanOnly)
    AddPlaceholder(ws, node);
  else if (lastShown == 1)
    AppendNote(ws, node, TextId::kNoteNothingFound);
  else if (!inserted)
    AppendNote(ws, node, TextId::kNone);
  ws.tree.selectNotify = true;
}

void SelectFolderEntry(Workspace& ws, int64_t entryIndex) {
  ITreeSurface& tree = Tree(ws);
  TreeItem start = tree.GetSelectedItem();
  ws.tree.selectNotify = false;
  // Depth first, children in order; an explicit stack keeps a deep tree off the
  // call stack. A stack entry is the next child to look at on one level.
  TreeItem found = 0;
  std::vector<TreeItem> stack;
  if (start != 0) stack.push_back(tree.GetChild(start));
  while (!stack.empty() && found == 0) {
    TreeItem c = stack.back();
    if (c == 0) {
      stack.pop_back();
      continue;
    }
    stack.back() = tree.GetNextSibling(c);
    if (ItemEntryPart(tree.GetItemData(c)) == entryIndex) {
      found = c;
      break;
    }
    stack.push_back(tree.GetChild(c));
  }
  if (found != 0) {
    TreeItem child = tree.GetChild(found);
    if (child != 0) tree.EnsureVisible(child);
    tree.SelectItem(found);
  }
  ws.tree.selectNotify = true;
}

TreeItem DriveNodeOfIndex(Workspace& ws, int driveIndex) {
  ITreeSurface& tree = Tree(ws);
  for (TreeItem n = tree.GetChild(0); n != 0; n = tree.GetNextSibling(n))
    if (tree.GetItemData(n) == static_cast<uint32_t>(driveIndex + 2)) return n;
  return 0;
}

void ScanDriveByLetter(Workspace& ws, char letter) {
  // Every drive of the table has a node, in table order; the node is found by its
  // item data, which says the same without counting positions.
  std::vector<VolumeInfo>& drives = ws.driveTable;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].driveLetter != letter) continue;
    TreeItem node = DriveNodeOfIndex(ws, static_cast<int>(i));
    if (node != 0) ScanDrive(ws, node);
    return;
  }
}

void OnTreeSelectionChanged(Workspace& ws) {
  uint32_t data = Tree(ws).GetItemData(Tree(ws).GetSelectedItem());
  if (data != 0 && ws.tree.selectNotify)
    ws.Ui().ShowFolder(ItemDrivePart(data) - 2, ItemEntryPart(data));
}

bool OnTreeItemExpanding(Workspace& ws) { return ScanBusy(ws); }

void OnTreeItemExpanded(Workspace& ws, TreeItem node, bool expand) {
  if (ScanBusy(ws)) return;
  if (expand && IsDriveItemData(Tree(ws).GetItemData(node))) ScanDrive(ws, node);
}

bool OnTreeRightClick(Workspace& ws, TreeItem hit, bool onIconOrLabel) {
  ws.tree.contextNode = hit;
  return hit != 0 && onIconOrLabel && IsDriveItemData(Tree(ws).GetItemData(hit));
}

void OnScanContextDrive(Workspace& ws) { ScanDrive(ws, ws.tree.contextNode); }

}  // namespace tvo
