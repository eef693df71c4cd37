// Command ids of the menus, accelerators, the command bar and the context menus.
// Every QAction carries its id (QAction::data), so commands are found and
// triggered by number.
#pragma once

namespace tvo::ui {

inline constexpr int kIdNewDocument = 57600;   // Ctrl+N
inline constexpr int kIdOpenDocument = 57601;  // Ctrl+O
inline constexpr int kIdSave = 57603;          // Ctrl+S, no handler
inline constexpr int kIdPrint = 57607;         // Ctrl+P
inline constexpr int kIdCopy = 57634;          // Ctrl+C, Ctrl+Insert
inline constexpr int kIdCut = 57635;           // Ctrl+X, Shift+Delete
inline constexpr int kIdPaste = 57637;         // Ctrl+V, Shift+Insert
inline constexpr int kIdUndo = 57643;          // Ctrl+Z, Alt+Backspace
inline constexpr int kIdAbout = 57664;
inline constexpr int kIdExit = 57665;
inline constexpr int kIdHelpTopics = 57667;
inline constexpr int kIdContextHelp = 57669;  // Shift+F1
inline constexpr int kIdHelp = 57670;         // F1
inline constexpr int kIdNextPane = 57680;     // F6
inline constexpr int kIdPrevPane = 57681;     // Shift+F6

inline constexpr int kIdSelectAll = 32816;         // "选择右边窗格中的所有文件"
inline constexpr int kIdRecoverSelected = 32782;   // "恢复选中的文件(&R)"
inline constexpr int kIdLongFileNames = 32819;     // "搜索 FAT 长文件名"
inline constexpr int kIdScanContextDrive = 32820;  // tree context menu
inline constexpr int kIdScanDriveA = 1129;         // "扫描驱动器 A:" .. 1154 for Z:
inline constexpr int kIdScanDriveZ = 1154;

// Controls of the command bar (and the list's context command 1003).
inline constexpr int kIdProgressBar = 1000;
inline constexpr int kIdStopButton = 1001;
inline constexpr int kIdStatusText = 1002;
inline constexpr int kIdRecoverButton = 1003;

}  // namespace tvo::ui
