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

void AddPlaceholder(TreeItem node);
void AddSecondScanNothingFound(TreeItem node);
void DeleteChildren(TreeItem node);
void RemoveLastDriveChild();
void AddFoundFolders(uint32_t driveItemData, TreeItem node);
void SelectFolderEntry(int64_t entryIndex);
// Commands 1129..1154.
void ScanDriveByLetter(int commandId);

// Item data: drive index + 2 in the low 6 bits, the entry index above them.
inline int ItemDrivePart(uint32_t data) { return static_cast<int>(data & 63); }
inline int64_t ItemEntryPart(uint32_t data) { return static_cast<int64_t>(data >> 6); }
inline bool IsDriveItemData(uint32_t data) { return data >= 2 && data <= 63; }

}  // namespace tvo
