#include "control/folder_list.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "scan/document.h"
#include "volume/drive_table.h"

namespace tvo {

namespace {

constexpr int kColumnWidths[] = {150, 100, 130, 100};

const char* ColumnTitles(int stringId) {
  switch (stringId) {
    case kColumnsFat:
      return "名称,大小,恢复可能性,起始簇";
    case kColumnsNtfs:
      return "名称,大小,恢复可能性,起始扇区";
    default:
      return "名称,大小,恢复可能性,起始";
  }
}

std::string DriveFsName(int driveIndex) {
  std::vector<VolumeInfo>& drives = DriveTable();
  if (driveIndex < 0 || static_cast<size_t>(driveIndex) >= drives.size()) return {};
  return drives[static_cast<size_t>(driveIndex)].fsName;
}

}  // namespace

void SetColumns(IListSurface& list, int stringId) {
  const std::string titles = ColumnTitles(stringId);
  list.ClearList();
  size_t begin = 0;
  for (int column = 0;; ++column) {
    size_t comma = titles.find(',', begin);
    std::string piece = titles.substr(begin, comma == std::string::npos ? comma : comma - begin);
    int width = column < 4 ? kColumnWidths[column] : kColumnWidths[3];
    list.InsertColumn(column, piece, width);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
}

std::string ConditionText(const FoundEntry& e, const std::string& fsName) {
  if (IsFatName(fsName)) return e.conditionFair == 0 ? "良好" : "fair";
  if (e.ntfsDataFlags == 0) return "良好";
  if (e.ntfsDataFlags & 1) return "无. 仍未支持已压缩的文件";
  if (e.ntfsDataFlags & 2) return "无. 仍未支持已加密的文件";
  if (e.ntfsDataFlags & 4) return "无. 仍未支持稀疏的文件";
  return "";
}

int RowPicture(const FoundEntry& e, int64_t index) {
  CTvoDoc& doc = *GetScanDocument();
  if (e.kind == kKindDeletedFolder &&
      ((doc.m_bIdle && index > static_cast<int64_t>(doc.m_nFirstScanEntries.load())) ||
       e.orphaned != 0))
    return 6;
  return e.kind;
}

void ShowFolder(IListSurface& list, int driveIndex, int64_t folderIndex) {
  CTvoDoc& doc = *GetScanDocument();
  const std::string fsName = DriveFsName(driveIndex);
  SetColumns(list, IsFatName(fsName) ? kColumnsFat : kColumnsNtfs);
  list.SetColumnWidth(0, 150);
  if (folderIndex < 0 || doc.m_nFoundEntries == 0) return;

  FoundEntryTable& table = doc.Entries();
  std::lock_guard lock(table.Mutex());
  if (folderIndex >= table.GetSize()) return;
  const FoundEntry folder = table.GetAt(folderIndex);
  if (folder.volumeIndex != driveIndex) return;
  const int64_t childDepth = static_cast<int64_t>(folder.depth) + 1;
  int row = 0;
  for (int64_t i = folderIndex + 1; i < table.GetSize(); ++i) {
    const FoundEntry e = table.GetAt(i);
    if (e.depth < childDepth) {
      // The root's listing passes over the first scan's "last D" and goes on
      // over the second scan's folders.
      if (folderIndex == 0 && e.depth == -1) continue;
      break;
    }
    if (e.depth != childDepth || e.kind >= 10 || std::strncmp(e.name, "xxx", 3) == 0) continue;
    list.InsertRow(row, e.name);
    list.SetRowImageAndParam(row, RowPicture(e, i), i);
    list.SetCell(row, 3, std::to_string(static_cast<uint32_t>(e.startCluster)));
    if (e.kind == kKindDeletedFile) {
      list.SetCell(row, 1, e.sizeText);
      list.SetCell(row, 2, ConditionText(e, fsName));
    }
    ++row;
  }
}

}  // namespace tvo
