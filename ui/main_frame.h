// MainWindow: the one top-level window. Menus and accelerators (main_menus.cpp),
// the command bar (command_bar.cpp), the status bar, and the splitter of the drive
// tree and the deleted-file list. It does no scanning itself: it forwards its
// commands to the views and the scan job, and shows what the job reports from a timer.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "control/workspace.h"
#include "ui/command_ids.h"
#include "ui/wide_progress.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolBar;

namespace tvo::ui {

class DriveTreeView;
class FileListView;
class WindowScanUi;
class WindowScanDisplay;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kPumpIntervalMs = 15;

  MainWindow();
  ~MainWindow() override;

  // What the window keeps across scans: its drives, finds, options and scans.
  Workspace& Session() { return *workspace_; }

  // The first update of the views, and again after Ctrl+N / Ctrl+O: the list's
  // start columns, then the tree (closing the window after a failed platform
  // check, else the title and the drives).
  void InitialUpdate();

  // --- commands
  QAction* Action(CommandId id) const;   // nullptr when the id has no action
  bool Trigger(CommandId id);            // false when the id has no action
  void OnNew();                          // 57600
  void OnOpenImage();                    // 57601
  bool OpenImage(const QString& path);   // registers an image as a new drive
  void OnHelpTopics();                   // 57667, F1
  void OnAbout();                        // 57664
  void OnStop();                         // 1001
  void OnCancelScan();                   // the progress dialog's Cancel, Escape
  // Runs a scan request, then shows what its scan reports from the timer.
  void RunScanRequest(const std::function<void()>& request);
  void PostCloseMainWindow();

  // The document's title in the caption: "<title> - Trovanto Professional 2.09".
  void SetWindowTitle(const QString& title);

  // --- parts
  DriveTreeView* TreeView() const { return tree_; }
  FileListView* ListView() const { return list_; }
  QSplitter* Splitter() const { return splitter_; }
  QToolBar* CommandBar() const { return commandBar_; }
  QMenu* SearchMenu() const { return searchMenu_; }
  QLabel* StatusText() const { return statusText_; }
  QPushButton* StopButton() const { return stopButton_; }
  QPushButton* RecoverButton() const { return recoverButton_; }
  WideProgress& Progress() { return progress_; }
  QTimer& PumpTimer() { return pumpTimer_; }
  std::vector<QLabel*> Indicators() const { return indicators_; }
  std::vector<QAction*> DriveActions() const { return driveActions_; }

  // Tests: Ctrl+O asks this instead of a file dialog.
  static void SetOpenFileHook(std::function<QString()> hook);

  void StartPump();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateMenus();         // main_menus.cpp
  void CreateAccelerators();  // main_menus.cpp
  void CreateCommandBar();    // command_bar.cpp
  void CreateStatusBar();
  QAction* AddCommand(QMenu* menu, const QString& text, CommandId id, const QString& prompt = {});
  void AddDriveMenuItem(const std::string& text, char letter);
  void RemoveDriveMenuItems();
  void RefillDrives();
  void PumpTick();
  void FocusPane(int step);

  std::unique_ptr<Workspace> workspace_;
  DriveTreeView* tree_ = nullptr;
  FileListView* list_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QToolBar* commandBar_ = nullptr;
  QLabel* statusText_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* recoverButton_ = nullptr;
  WideProgress progress_{nullptr};
  QMenu* searchMenu_ = nullptr;
  QAction* longNamesAction_ = nullptr;
  std::map<CommandId, QAction*> actions_;
  std::vector<QAction*> driveActions_;
  std::vector<QLabel*> indicators_;
  QTimer pumpTimer_;
  std::unique_ptr<WindowScanUi> scanUi_;
  std::unique_ptr<WindowScanDisplay> scanDisplay_;
};

}  // namespace tvo::ui
