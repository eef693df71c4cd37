// The drive tree's logic over the tree control's primitives: the drive nodes,
// the placeholder and notes, and the folder nodes of FoundEntryTable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/workspace.h"
#include "scan/user_interface.h"

namespace tvo {

// A drive that the tree lists for scanning: a removable or fixed drive, a RAM disk.
bool IsScannedDriveType(const VolumeInfo& v);

// The window's menu item of a drive: its text ("扫描驱动器 x:") and letter.
using DriveMenuItem = std::function<void(const std::string& text, char letter)>;

// Builds the drive table and one top-level node per listed drive; addMenuItem is
// called for every drive with a letter.
void FillDriveTree(Workspace& ws, const DriveMenuItem& addMenuItem);

// The tree's first fill, once the window stands: false when the platform
// checks failed (the window then closes itself); otherwise sets the window's
// title "请打开一个驱动器", turns the selection notification on and fills the tree.
// The window attaches its image list itself.
bool InitialTreeUpdate(Workspace& ws, const DriveMenuItem& addMenuItem);

void AddPlaceholder(Workspace& ws, TreeItem node);
void AddSecondScanNothingFound(Workspace& ws, TreeItem node);
void DeleteChildren(Workspace& ws, TreeItem node);
void RemoveLastDriveChild(Workspace& ws);
// When the drive's folders are shown: at the end of the first scan, or for the tree
// updates of the lost-folder scan.
enum class FolderFill { kFirstScanEnd, kLostFolderUpdate };
// Shows the table's folders under the drive node. For the lost-folder scan's updates
// only what the tree does not show yet is added, up to the scan's candidate.
void AddFoundFolders(Workspace& ws, uint32_t driveItemData, TreeItem node, FolderFill fill);
void SelectFolderEntry(Workspace& ws, int64_t entryIndex);
// The "扫描驱动器 x:" menu command of a drive letter.
void ScanDriveByLetter(Workspace& ws, char letter);

// The tree's handlers, called by the window (and by the tests).
// The selection moved to another node: passes the selected folder to the list view.
void OnTreeSelectionChanged(Workspace& ws);
// A node is about to open: true refuses the expansion (while a scan is being started).
bool OnTreeItemExpanding(Workspace& ws);
// A node was opened or closed: opening a drive node scans it.
void OnTreeItemExpanded(Workspace& ws, TreeItem node, bool expand);
// A right click on the node hit (0: none); onIconOrLabel: the click fell on the
// node's icon or on its label, not beside them. Stores the context node; true when
// the window shall open the drive's context menu (its scan command) at the point.
bool OnTreeRightClick(Workspace& ws, TreeItem hit, bool onIconOrLabel);
// The scan command of the drive's context menu.
void OnScanContextDrive(Workspace& ws);

// The top-level node of a drive index (its item data is index + 2), 0 when none.
TreeItem DriveNodeOfIndex(Workspace& ws, int driveIndex);

// Item data: drive index + 2 in the low 6 bits, the entry index above them.
inline int ItemDrivePart(uint32_t data) { return static_cast<int>(data & 63); }
inline int64_t ItemEntryPart(uint32_t data) { return static_cast<int64_t>(data >> 6); }
inline bool IsDriveItemData(uint32_t data) { return data >= 2 && data <= 63; }

}  // namespace tvo
