#include "control/folder_list.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "control/drive_tree.h"
#include "control/workspace.h"
#include "texts/catalog.h"
#include "volume/drive_table.h"

namespace tvo {

namespace {

constexpr int kColumnWidths[] = {150, 100, 130, 100};

// The titles of a column set: name, size, condition and the start column.
std::array<TextId, 4> ColumnTitles(ColumnSet columns) {
  using enum TextId;
  switch (columns) {
    case ColumnSet::kStartCluster:
      return {kColumnName, kColumnSize, kColumnCondition, kColumnStartCluster};
    case ColumnSet::kStartSector:
      return {kColumnName, kColumnSize, kColumnCondition, kColumnStartSector};
    case ColumnSet::kNoDrive: break;
  }
  return {kColumnName, kColumnSize, kColumnCondition, kColumnStart};
}

const Engine* DriveEngine(const Workspace& ws, int driveIndex) {
  const std::vector<VolumeInfo>& drives = ws.driveTable;
  if (driveIndex < 0 || static_cast<size_t>(driveIndex) >= drives.size()) return nullptr;
  return drives[static_cast<size_t>(driveIndex)].engine;
}

}  // namespace

void SetColumns(IListSurface& list, ColumnSet columns) {
  list.ClearList();
  int column = 0;
  for (TextId title : ColumnTitles(columns)) {
    list.InsertColumn(column, std::string(texts::Get(title)), kColumnWidths[column]);
    ++column;
  }
}

std::string ConditionText(Condition c) {
  switch (c) {
    case Condition::kNone: break;
    case Condition::kGood: return std::string(texts::Get(TextId::kConditionGood));
    case Condition::kFair: return std::string(texts::Get(TextId::kConditionFair));
    case Condition::kEncrypted: return std::string(texts::Get(TextId::kConditionEncrypted));
    case Condition::kOverwritten: return std::string(texts::Get(TextId::kConditionOverwritten));
  }
  return "";
}

std::string ConditionText(const FoundEntry& e, const Engine* engine) {
  return engine ? ConditionText(engine->ConditionOf(e)) : ConditionText(Condition::kGood);
}

int RowPicture(Workspace& ws, const FoundEntry& e, int64_t index) {
  // Past the first scan's records: a folder of the lost-folder scan.
  const bool firstScanOver = !ws.Job() || ws.Job()->FirstScanEnded();
  if (e.kind == kKindDeletedFolder &&
      ((firstScanOver && index > static_cast<int64_t>(ws.Scan().firstScanEntries.load())) ||
       e.orphaned != 0))
    return 6;
  return e.kind;
}

bool OpenFolderRow(Workspace& ws, IListSurface& list, int64_t entryIndex) {
  int32_t kind = 0;
  {
    std::lock_guard lock(ws.Entries().Mutex());
    if (entryIndex < 0 || entryIndex >= ws.Entries().GetSize()) return false;
    kind = ws.Entries().GetAt(entryIndex).kind;
  }
  if (kind != kKindFolder && kind != kKindDeletedFolder) return false;
  ShowFolder(ws, list, static_cast<int>(ws.tree.scanNodeData) - 2, entryIndex);
  SelectFolderEntry(ws, entryIndex);
  return true;
}

void ShowFolder(Workspace& ws, IListSurface& list, int driveIndex, int64_t folderIndex) {
  const Engine* engine = DriveEngine(ws, driveIndex);
  SetColumns(list, engine && engine->StartColumnKind() == StartColumn::kCluster
                       ? ColumnSet::kStartCluster
                       : ColumnSet::kStartSector);
  list.SetColumnWidth(0, 150);
  if (folderIndex < 0 || ws.Scan().foundEntries == 0) return;

  // The rows are gathered under the table's lock and given to the list after it,
  // so the list is never filled while the second scan waits to change the table.
  struct Row {
    int64_t index;
    int picture;
    bool file;  // a deleted file: size and condition are shown
    std::string name, start, size, condition;
  };
  std::vector<Row> rows;
  {
    const FoundEntryTable& table = ws.Entries();
    std::lock_guard lock(table.Mutex());
    if (folderIndex >= table.GetSize()) return;
    const FoundEntry& folder = table[folderIndex];
    if (folder.volumeIndex != driveIndex) return;
    const int64_t childDepth = static_cast<int64_t>(folder.depth) + 1;
    for (int64_t i = folderIndex + 1; i < table.GetSize(); ++i) {
      const FoundEntry& e = table[i];
      // A folder's records end at a shallower one. The root's go on past the first
      // scan's end record (an internal record of its level) over the second scan's
      // folders, up to the table's end record.
      if (e.depth < childDepth || e.role == EntryRole::kTableEnd) break;
      if (e.depth != childDepth || IsInternalRecord(e, i)) continue;
      Row r{i,
            RowPicture(ws, e, i),
            e.kind == kKindDeletedFile,
            e.name.str(),
            std::to_string(static_cast<uint32_t>(e.startCluster)),
            std::string(),
            std::string()};
      if (r.file) {
        r.size.assign(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText));
        r.condition = ConditionText(e, engine);
      }
      rows.push_back(std::move(r));
    }
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    const int row = static_cast<int>(k);
    list.InsertRow(row, r.name);
    list.SetRowPictureAndEntry(row, r.picture, r.index);
    list.SetCell(row, 3, r.start);
    if (r.file) {
      list.SetCell(row, 1, r.size);
      list.SetCell(row, 2, r.condition);
    }
  }
}

}  // namespace tvo
