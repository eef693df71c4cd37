// The deleted-file list's logic over the list control's primitives.
#pragma once

#include <cstdint>
#include <string>

#include "control/workspace.h"
#include "fs/engine.h"
#include "scan/found_entry.h"
#include "scan/user_interface.h"

namespace tvo {

// The list's columns: name, size, condition and the start, which is a cluster (FAT,
// exFAT) or a sector (NTFS), or unnamed before any drive is listed.
enum class ColumnSet { kStartCluster, kStartSector, kNoDrive };

void SetColumns(IListSurface& list, ColumnSet columns);
// Fills the list with the entries of the folder at folderIndex of the drive.
void ShowFolder(Workspace& ws, IListSurface& list, int driveIndex, int64_t folderIndex);

// A double click on a row's picture or text: a folder row (kind 3 or 4) lists
// that folder and selects its node in the tree without refilling the list again.
// False (nothing done) for any other row.
bool OpenFolderRow(Workspace& ws, IListSurface& list, int64_t entryIndex);

// The list's condition text ("良好", ...), or "" where the list shows none.
std::string ConditionText(Condition c);
// The condition text of a deleted file of a volume that engine reads (good where
// no engine does).
std::string ConditionText(const FoundEntry& e, const Engine* engine);
// The picture of a row (the kind, or 6 for second-scan and orphaned deleted folders).
int RowPicture(Workspace& ws, const FoundEntry& e, int64_t index);

}  // namespace tvo
