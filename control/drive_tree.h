// The drive tree's logic over the tree control's primitives: the drive nodes,
// the placeholder and notes, and the folder nodes of FoundEntryTable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "scan/user_interface.h"

namespace tvo {

inline constexpr const char* kPlaceholderText = "正在扫描...";

// Builds the drive table and one top-level node per listed drive; addMenuItem is
// called for every drive with its text "扫描驱动器 x:" and command id 1129 + x - 'A'.
void FillDriveTree(const std::function<void(const std::string& text, int id)>& addMenuItem);

// OnInitialUpdate after the framework's own update: false when the platform
// checks failed (the window then closes itself); otherwise sets the document's
// title "请打开一个驱动器", turns the selection notification on and fills the tree.
// The window attaches its image list itself.
bool InitialTreeUpdate(const std::function<void(const std::string& text, int id)>& addMenuItem);

void AddPlaceholder(TreeItem node);
void AddSecondScanNothingFound(TreeItem node);
void DeleteChildren(TreeItem node);
void RemoveLastDriveChild();
// Shows the table's folders under the drive node. While a second scan runs, and
// for the tree updates it reports (secondScanUpdate), only what the tree does not
// show yet is added, up to the scan's candidate.
void AddFoundFolders(uint32_t driveItemData, TreeItem node, bool secondScanUpdate = false);
void SelectFolderEntry(int64_t entryIndex);
// Commands 1129..1154.
void ScanDriveByLetter(int commandId);

inline constexpr int kCmdScanDriveFirst = 1129;  // "扫描驱动器 A:"; + letter - 'A'
inline constexpr int kCmdScanContextDrive = 32820;
inline constexpr int kMenuTreeContext = 132;

// The tree's handlers, called by the window (and by the CLI and the tests).
// TVN_SELCHANGED: passes the selected folder to the list view.
void OnTreeSelChanged();
// TVN_ITEMEXPANDING: true refuses the expansion (while a first scan runs).
bool OnTreeItemExpanding();
// TVN_ITEMEXPANDED: expanding a drive node scans it.
void OnTreeItemExpanded(TreeItem node, bool expand);
// WM_RBUTTONDOWN on the node hit (0: none); onIconOrLabel: exactly one of
// TVHT_ONITEMICON and TVHT_ONITEMLABEL. Stores m_hContextItem; true when the
// window shall track menu 132 (command 32820) at the point.
bool OnTreeRightClick(TreeItem hit, bool onIconOrLabel);
// Command 32820.
void OnScanContextDrive();

// The top-level node of a drive index (its item data is index + 2), 0 when none.
TreeItem DriveNodeOfIndex(int driveIndex);

// Item data: drive index + 2 in the low 6 bits, the entry index above them.
inline int ItemDrivePart(uint32_t data) { return static_cast<int>(data & 63); }
inline int64_t ItemEntryPart(uint32_t data) { return static_cast<int64_t>(data >> 6); }
inline bool IsDriveItemData(uint32_t data) { return data >= 2 && data <= 63; }

}  // namespace tvo
