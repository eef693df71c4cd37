// The window's side of the scan interfaces: IScanUi (the views, the boxes, the
// target folder dialog, the title) and IScanDisplay (the command bar, the scan
// progress dialog, the start notice), and ProbeDrive's warning box. The front end's
// passes over a scan's events call them on the window's thread.
#pragma once

#include <QPointer>

#include <memory>
#include "ui/notice_dialog.h"

#include "scan/display.h"
#include "scan/user_interface.h"
#include "volume/drive_table.h"

namespace tvo::ui {

class MainWindow;
class ScanProgressDialog;
class StartNoticeDialog;

class WindowScanUi : public IScanUi, public IVolumeNotifier {
 public:
  explicit WindowScanUi(MainWindow* frame) : frame_(frame) {}
  ITreeSurface& Tree() override;
  void ShowFolder(int driveIndex, int64_t folderIndex) override;
  void MessageBox(const std::string& text, MsgIcon icon) override;
  void SetWindowTitle(const std::string& title) override;
  bool RunTargetFolderDialog(std::string& targetFolder) override;
  std::vector<int64_t> SelectedEntryIndices() override;
  void RootUnreachable(const std::string& rootPath) override;  // IVolumeNotifier

 private:
  MainWindow* frame_;
};

class WindowScanDisplay : public IScanDisplay {
 public:
  explicit WindowScanDisplay(MainWindow* frame);
  ~WindowScanDisplay() override;

  void SetStatusText(const std::string& text) override;
  void SetStopCaption(const std::string& caption) override;
  void SetProgressRange(ProgressBar bar, uint32_t upper, bool range32) override;
  void SetProgressStep(ProgressBar bar, uint32_t step) override;
  void SetProgressPos(ProgressBar bar, uint32_t pos) override;
  void StepProgress(ProgressBar bar) override;
  void StepProgressBy(ProgressBar bar, uint32_t times) override;

  void CreateProgressDialog() override;
  bool ProgressDialogExists() const override;
  void DestroyProgressDialog() override;
  void SetHeading(const std::string& text) override;
  void SetFirstLabel(const std::string& text) override;
  void SetFirstCount(const std::string& text) override;
  void SetSecondLabel(const std::string& text) override;
  void SetSecondCount(const std::string& text) override;
  // Answers from the pointer itself, so there is no separate flag to keep in step when the dialog
  // is created or destroyed.
  bool ShowsCounts() const override { return dialog_ != nullptr; }

  void ShowStartNotice(const std::string& text) override;
  void RepaintMainWindow() override;

  ScanProgressDialog* ProgressDialog() const { return dialog_.get(); }
  StartNoticeDialog* Notice() const { return notice_.data(); }

 private:
  MainWindow* frame_;
  std::unique_ptr<ScanProgressDialog> dialog_;
  QPointer<StartNoticeDialog> notice_;
};

}  // namespace tvo::ui
