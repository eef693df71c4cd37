// The command bar: "恢复" (1003), the status line (1002), the
// progress bar (1000) and the stop button (1001), fixed under the menu.
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

#include "control/scan_control.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

// Builds the bar's controls from left to right in the order they are added. The bar owns them as
// their parent, and the members keep plain pointers for later use. Both buttons must exist before
// the connections at the end, which take them as receivers.
void MainWindow::CreateCommandBar() {
  commandBar_ = new QToolBar(UiText(TextId::kCommandBarTitle), this);
  commandBar_->setObjectName(QStringLiteral("commandBar128"));
  commandBar_->setMovable(false);
  commandBar_->setFloatable(false);
  // With this action disabled the user cannot hide the bar through it.
  commandBar_->toggleViewAction()->setEnabled(false);
  commandBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, commandBar_);

  recoverButton_ = new QPushButton(UiText(TextId::kRecoverButton), commandBar_);
  recoverButton_->setObjectName(QStringLiteral("control1003"));
  recoverButton_->setProperty("controlId", Number(CommandId::kRecoverButton));
  // A click leaves the keyboard focus where it was, so the selection being worked on keeps it.
  recoverButton_->setFocusPolicy(Qt::NoFocus);
  recoverButton_->setMinimumWidth(70);
  // The lambda captures the window and dereferences workspace_ only at the click, so the pointer
  // must be set by then, not yet here.
  connect(recoverButton_, &QPushButton::clicked, this,
          [this] { RecoverSelectedFiles(*workspace_); });
  commandBar_->addWidget(recoverButton_);

  statusText_ = new QLabel(commandBar_);
  statusText_->setObjectName(QStringLiteral("control1002"));
  statusText_->setProperty("controlId", Number(CommandId::kStatusText));
  statusText_->setMinimumWidth(260);
  statusText_->setContentsMargins(12, 0, 6, 0);
  commandBar_->addWidget(statusText_);

  auto* bar = new QProgressBar(commandBar_);
  bar->setObjectName(QStringLiteral("control1000"));
  bar->setProperty("controlId", Number(CommandId::kProgressBar));
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  progress_ = WideProgress(bar);
  progress_.SetRange(100);
  commandBar_->addWidget(bar);

  // The button is created without a caption; none is set in this method.
  stopButton_ = new QPushButton(commandBar_);
  stopButton_->setObjectName(QStringLiteral("control1001"));
  stopButton_->setProperty("controlId", Number(CommandId::kStopButton));
  stopButton_->setFocusPolicy(Qt::NoFocus);
  stopButton_->setMinimumWidth(56);
  connect(stopButton_, &QPushButton::clicked, this, &MainWindow::OnStop);
  commandBar_->addWidget(stopButton_);

  // The two buttons' commands, so that they are found by id like the menu's.
  connect(AddCommand(nullptr, QString(), CommandId::kRecoverButton), &QAction::triggered,
          recoverButton_, &QPushButton::click);
  // The action goes through the button's click(), so both ways end in OnStop, and a disabled
  // button ignores the command just as it ignores the mouse.
  connect(AddCommand(nullptr, QString(), CommandId::kStopButton), &QAction::triggered, stopButton_,
          &QPushButton::click);
}

}  // namespace tvo::ui
