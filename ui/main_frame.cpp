/*
 * Builds the main window around one workspace and ties the drive tree, the file list and the scan
 * to it. Scan requests pass through RunScanRequest, after which a timer polls the scan on the
 * window's thread until PollScan returns false. Commands that rebuild the drives end the scan and
 * stop the timer before RefillDrives clears the workspace and fills the tree and the drive menu
 * again.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>

#include "control/drive_tree.h"
#include "control/folder_list.h"
#include "control/result_texts.h"
#include "control/scan_control.h"
#include "io/containers/image_containers.h"
#include "os/drives.h"
#include "ui/about_dialog.h"
#include "ui/help.h"
#include "ui/icons.h"
#include "ui/list_view.h"
#include "ui/message_box.h"
#include "ui/scan_surfaces.h"
#include "ui/tree_view.h"
#include "ui/ui_texts.h"
#include "volume/drive_table.h"

namespace tvo::ui {

namespace {
// One hook shared by all windows, built on first use. While it is empty, OnOpenImage shows the
// file dialog.
std::function<QString()>& OpenFileHook() {
  static std::function<QString()> hook;
  return hook;
}
}  // namespace

void MainWindow::SetOpenFileHook(std::function<QString()> hook) {
  OpenFileHook() = std::move(hook);
}

MainWindow::MainWindow() : workspace_(std::make_unique<Workspace>()) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowIcon(AppIcon());
  scanUi_ = std::make_unique<WindowScanUi>(this);
  scanDisplay_ = std::make_unique<WindowScanDisplay>(this);

  CreateMenus();
  CreateAccelerators();
  CreateCommandBar();
  CreateStatusBar();

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("splitter"));
  splitter_->setChildrenCollapsible(false);
  // Both views are given a reference to the workspace, so it is created in the initializer list,
  // before them.
  tree_ = new DriveTreeView(*workspace_, splitter_);
  list_ = new FileListView(*workspace_, splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(list_);
  // Pane 1, the list, takes the extra width when the window grows; the tree keeps its own.
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({200, 600});
  setCentralWidget(splitter_);
  // The tree hands its scan requests to the window instead of running them itself, so that the
  // polling starts with the scan.
  tree_->SetScanRunner([this](const std::function<void()>& request) { RunScanRequest(request); });
  list_->setFocus(Qt::OtherFocusReason);  // the list is the active view

  // The workspace gets plain pointers; the window keeps ownership and takes them back in its
  // destructor. scanUi_ serves twice, as the user interface and as the volume notifier.
  workspace_->SetUi(scanUi_.get());
  workspace_->SetDisplay(scanDisplay_.get());
  workspace_->volumeNotifier = scanUi_.get();

  // Only the interval is set here; StartPump starts the timer once there is something to poll.
  pumpTimer_.setInterval(kPumpIntervalMs);
  connect(&pumpTimer_, &QTimer::timeout, this, &MainWindow::PumpTick);

  SetWindowTitle(UiText(TextId::kNoDriveTitle));
  resize(900, 560);
}

MainWindow::~MainWindow() {
  pumpTimer_.stop();
  // The scan ends before the views it reports to go.
  EndScan(*workspace_);
  // Cleared so that the workspace is not left pointing at objects that go with the window.
  workspace_->SetUi(nullptr);
  workspace_->SetDisplay(nullptr);
  workspace_->volumeNotifier = nullptr;
}

void MainWindow::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusBar"));
  // Qt cannot read the lock keys' state: the indicators stand as fixed panes.
  for (TextId text : {TextId::kIndicatorCaps, TextId::kIndicatorNum, TextId::kIndicatorScroll}) {
    auto* l = new QLabel(UiText(text), bar);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    // Leaves 12 pixels beyond the text: a label 30 wide gets at least 42.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(l->text()) + 12);
    bar->addPermanentWidget(l);
    indicators_.push_back(l);
  }
}

void MainWindow::SetWindowTitle(const QString& title) {
  setWindowTitle(title + QStringLiteral(" - ") + UiText(TextId::kAppTitle));
}

void MainWindow::InitialUpdate() {
  list_->SetColumns(ColumnSet::kNoDrive);
  // The old drive items go first, because InitialTreeUpdate adds one through the callback for the
  // drives it reports and they would pile up on each refill. A false result closes the window.
  RemoveDriveMenuItems();
  if (!InitialTreeUpdate(*workspace_, [this](const std::string& text, char letter) {
        AddDriveMenuItem(text, letter);
      }))
    PostCloseMainWindow();
}

void MainWindow::PostCloseMainWindow() {
  // Queued, so the close runs from the event loop after the current caller has returned, not in
  // the middle of its work.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// --- scans and the passes over what they report

void MainWindow::RunScanRequest(const std::function<void()>& request) {
  // The request runs first, since StartPump asks whether a scan is reporting and would otherwise
  // see the state before it.
  request();
  StartPump();
}

void MainWindow::StartPump() {
  // Starting an active timer would begin its interval anew, so a running one is left alone.
  if (ScanReporting(*workspace_) && !pumpTimer_.isActive()) pumpTimer_.start();
}

void MainWindow::PumpTick() {
  if (!PollScan(*workspace_)) pumpTimer_.stop();
}

// The timer keeps running after a stop or a cancel; PumpTick ends it when PollScan has no more to
// do.
void MainWindow::OnStop() { StopScan(*workspace_); }

void MainWindow::OnCancelScan() { CancelScan(*workspace_); }

void MainWindow::closeEvent(QCloseEvent* e) {
  // A scan that runs stops first (a first scan at its next folder or chunk of
  // records), then the window closes.
  EndScan(*workspace_);
  pumpTimer_.stop();
  e->accept();
}

// --- new document, open

void MainWindow::RefillDrives() {
  // The drive table is built again: the job that scanned one of its drives goes.
  workspace_->tree.driveExpanded = false;
  // These two flags are reset before InitialUpdate builds the tree anew.
  workspace_->tree.selectNotify = false;
  workspace_->Clear();
  InitialUpdate();
}

void MainWindow::OnNew() {
  // The scan has to be over before RefillDrives clears the workspace it works on.
  EndScan(*workspace_);
  pumpTimer_.stop();
  RefillDrives();
}

void MainWindow::OnOpenImage() {
  QString path;
  if (OpenFileHook())
    path = OpenFileHook()();
  else
    path = QFileDialog::getOpenFileName(this, UiText(TextId::kOpenImageTitle), QString(),
                                        UiText(TextId::kOpenImageFilter));
  // An empty path means the choice was cancelled, and nothing changes.
  if (path.isEmpty()) return;
  // An image that cannot be opened changes nothing: a running scan goes on.
  if (!OpenImage(path)) return;
  EndScan(*workspace_);
  pumpTimer_.stop();
  RefillDrives();
}

bool MainWindow::OpenImage(const QString& path) {
  int err = 0;
  ImageError why;
  const std::string p = path.toStdString();
  // An empty result means the image was not registered. The reason is added on a second line only
  // when the container is at fault.
  if (workspace_->driveRegistry.RegisterImage(p, &err, &why).empty()) {
    std::string text = texts::Format(TextId::kCannotOpenImage, {p});
    if (why.ContainerAtFault()) text += "\n" + ImageErrorText(why);
    ShowMessageBox(text, MsgIcon::kWarning);
    return false;
  }
  return true;
}

void MainWindow::OnHelpTopics() { OpenHelpPage(); }

void MainWindow::OnAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::FocusPane(int step) {
  (void)step;  // two panes: next and previous are the same one
  // When neither pane has the focus, the tree gets it.
  if (tree_->hasFocus())
    list_->setFocus(Qt::TabFocusReason);
  else
    tree_->setFocus(Qt::TabFocusReason);
}

}  // namespace tvo::ui
