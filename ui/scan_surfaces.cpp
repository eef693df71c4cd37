#include "ui/scan_surfaces.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "control/result_texts.h"
#include "control/workspace.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/notice_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/target_folder_dialog.h"
#include "ui/tree_view.h"

namespace tvo::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// The size is settled first because the position depends on it. On a free area of 1920 by 1040 the
// centre is (959, 519), so a 400 by 200 window goes to (759, 419). Without a screen it is only
// resized.
void CentreOnScreen(QWidget* w) {
  w->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
  }
}
}  // namespace

// --- IScanUi

ITreeSurface& WindowScanUi::Tree() { return *frame_->TreeView(); }

void WindowScanUi::ShowFolder(int driveIndex, int64_t folderIndex) {
  frame_->ListView()->ShowFolder(driveIndex, folderIndex);
}

void WindowScanUi::MessageBox(const std::string& text, MsgIcon icon) { ShowMessageBox(text, icon); }

void WindowScanUi::RootUnreachable(const std::string& rootPath) {
  ShowMessageBox(RootUnreachableText(rootPath), MsgIcon::kWarning);
}

void WindowScanUi::SetWindowTitle(const std::string& title) { frame_->SetWindowTitle(Q(title)); }

bool WindowScanUi::RunTargetFolderDialog(std::string& targetFolder) {
  Workspace& ws = frame_->Session();
  const VolumeInfo* v = ws.Scan().volume;
  TargetFolderDialog dialog(targetFolder, ws.targetCheck, v ? v->driveLetter : '\0', frame_);
  dialog.exec();
  return !dialog.Cancelled();
}

std::vector<int64_t> WindowScanUi::SelectedEntryIndices() {
  return frame_->ListView()->SelectedEntryIndices();
}

// --- IScanDisplay

WindowScanDisplay::WindowScanDisplay(MainWindow* frame) : frame_(frame) {}

WindowScanDisplay::~WindowScanDisplay() {
  if (notice_) delete notice_.data();
}

void WindowScanDisplay::SetStatusText(const std::string& text) {
  frame_->StatusText()->setText(Q(text));
}

void WindowScanDisplay::SetStopCaption(const std::string& caption) {
  frame_->StopButton()->setText(Q(caption));
}

void WindowScanDisplay::SetProgressRange(ProgressBar bar, uint32_t upper, bool /*range32*/) {
  // The 16-bit and the 32-bit range message end in the same control here.
  if (bar == ProgressBar::kDialog) {
    if (dialog_) {
      dialog_->Progress().SetRange(upper);
    }
    return;
  }
  frame_->Progress().SetRange(upper);
}

void WindowScanDisplay::SetProgressStep(ProgressBar bar, uint32_t step) {
  if (bar == ProgressBar::kDialog) {
    if (dialog_) dialog_->Progress().SetStep(step);
    return;
  }
  frame_->Progress().SetStep(step);
}

void WindowScanDisplay::SetProgressPos(ProgressBar bar, uint32_t pos) {
  if (bar == ProgressBar::kDialog) {
    if (dialog_) {
      dialog_->Progress().SetPos(pos);
    }
    return;
  }
  frame_->Progress().SetPos(pos);
}

void WindowScanDisplay::StepProgress(ProgressBar bar) {
  if (bar == ProgressBar::kDialog) {
    if (dialog_) {
      dialog_->Progress().StepIt();
    }
    return;
  }
  frame_->Progress().StepIt();
}

void WindowScanDisplay::StepProgressBy(ProgressBar bar, uint32_t times) {
  if (bar == ProgressBar::kDialog) {
    if (dialog_) dialog_->Progress().StepBy(times);
    return;
  }
  frame_->Progress().StepBy(times);
}

void WindowScanDisplay::CreateProgressDialog() {
  if (dialog_) return;
  dialog_ = std::make_unique<ScanProgressDialog>(frame_);
  QObject::connect(dialog_.get(), &ScanProgressDialog::CancelRequested, frame_,
                   &MainWindow::OnCancelScan);
  CentreOnScreen(dialog_.get());
  dialog_->show();
}

bool WindowScanDisplay::ProgressDialogExists() const { return dialog_ != nullptr; }

void WindowScanDisplay::DestroyProgressDialog() { dialog_.reset(); }

void WindowScanDisplay::SetHeading(const std::string& text) {
  if (dialog_) dialog_->SetHeading(Q(text));
}
void WindowScanDisplay::SetFirstLabel(const std::string& text) {
  if (dialog_) dialog_->SetFirstLabel(Q(text));
}
void WindowScanDisplay::SetFirstCount(const std::string& text) {
  if (dialog_) dialog_->SetFirstCount(Q(text));
}
void WindowScanDisplay::SetSecondLabel(const std::string& text) {
  if (dialog_) dialog_->SetSecondLabel(Q(text));
}
void WindowScanDisplay::SetSecondCount(const std::string& text) {
  if (dialog_) dialog_->SetSecondCount(Q(text));
}

void WindowScanDisplay::ShowStartNotice(const std::string& text) {
  if (notice_) notice_->close();
  notice_ = new StartNoticeDialog(Q(text), frame_);
  CentreOnScreen(notice_.data());
  notice_->show();
}

void WindowScanDisplay::RepaintMainWindow() { frame_->update(); }

}  // namespace tvo::ui
