// The window's commands: the menus, the accelerators, the command bar and the
// context menus. Every QAction carries its command's number (QAction::data), so
// commands are found and triggered by it; the command bar's controls carry theirs
// as the property "controlId".
#pragma once

namespace tvo::ui {

enum class CommandId : int {
  kNew = 57600,        // Ctrl+N
  kOpenImage = 57601,  // Ctrl+O
  kSave = 57603,       // Ctrl+S, no handler
  kPrint = 57607,      // Ctrl+P
  kCopy = 57634,       // Ctrl+C, Ctrl+Insert
  kCut = 57635,        // Ctrl+X, Shift+Delete
  kPaste = 57637,      // Ctrl+V, Shift+Insert
  kUndo = 57643,       // Ctrl+Z, Alt+Backspace
  kAbout = 57664,
  kExit = 57665,
  kHelpTopics = 57667,
  kContextHelp = 57669,  // Shift+F1
  kHelp = 57670,         // F1
  kNextPane = 57680,     // F6
  kPrevPane = 57681,     // Shift+F6

  kSelectAll = 32816,         // "选择右边窗格中的所有文件"
  kRecoverSelected = 32782,   // "恢复选中的文件(&R)"
  kLongFileNames = 32819,     // "搜索 FAT 长文件名"
  kScanContextDrive = 32820,  // the drive tree's context menu
  kScanDriveA = 1129,         // "扫描驱动器 A:" .. kScanDriveZ for Z:
  kScanDriveZ = 1154,

  // The command bar's controls (and the list's context command, the recover button's).
  kProgressBar = 1000,
  kStopButton = 1001,
  kStatusText = 1002,
  kRecoverButton = 1003,
};

constexpr int Number(CommandId id) { return static_cast<int>(id); }

// The scan command of a drive letter ('A' to 'Z').
constexpr CommandId ScanDriveCommand(char letter) {
  return static_cast<CommandId>(Number(CommandId::kScanDriveA) + (letter - 'A'));
}

}  // namespace tvo::ui
