// The main menu, the keyboard shortcuts and the drive items of "搜索(&S)".
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWhatsThis>

#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "recovery/recover.h"
#include "ui/command_ids.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

QAction* MainWindow::AddCommand(QMenu* menu, const QString& text, CommandId id,
                                const QString& prompt) {
  auto* a = new QAction(text, this);
  a->setData(Number(id));
  a->setObjectName(QStringLiteral("command%1").arg(Number(id)));
  // A prompt is "status line\ntooltip": the status bar shows the first line.
  const QStringList lines = prompt.split(QLatin1Char('\n'));
  a->setStatusTip(prompt.isEmpty() ? QString() : lines.value(0));
  if (lines.size() > 1) a->setToolTip(lines.value(1));
  if (menu) menu->addAction(a);
  addAction(a);  // shortcuts work wherever the focus is in the window
  actions_[id] = a;
  return a;
}

void MainWindow::CreateMenus() {
  QMenuBar* bar = menuBar();
  searchMenu_ = bar->addMenu(UiText(TextId::kMenuSearch));
  searchMenu_->setObjectName(QStringLiteral("menuSearch"));
  longNamesAction_ =
      AddCommand(searchMenu_, UiText(TextId::kMenuLongNames), CommandId::kLongFileNames);
  longNamesAction_->setCheckable(true);
  longNamesAction_->setChecked(workspace_->options.longFileNames != 0);
  connect(longNamesAction_, &QAction::triggered, this,
          [this] { longNamesAction_->setChecked(workspace_->ToggleLongFileNames()); });
  searchMenu_->addSeparator();
  QAction* exit = AddCommand(searchMenu_, UiText(TextId::kMenuExit), CommandId::kExit,
                             UiText(TextId::kPromptExit));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* recover = bar->addMenu(UiText(TextId::kMenuRecover));
  recover->setObjectName(QStringLiteral("menuRecover"));
  QAction* all = AddCommand(recover, UiText(TextId::kMenuSelectAll), CommandId::kSelectAll);
  connect(all, &QAction::triggered, this, [this] { ListView()->SelectAll(); });
  QAction* selected =
      AddCommand(recover, UiText(TextId::kMenuRecoverSelected), CommandId::kRecoverSelected);
  connect(selected, &QAction::triggered, this, [this] { RecoverSelectedFiles(*workspace_); });

  QMenu* help = bar->addMenu(UiText(TextId::kMenuHelp));
  help->setObjectName(QStringLiteral("menuHelp"));
  QAction* topics = AddCommand(help, UiText(TextId::kMenuHelpTopics), CommandId::kHelpTopics,
                               UiText(TextId::kPromptHelpTopics));
  connect(topics, &QAction::triggered, this, &MainWindow::OnHelpTopics);
  QAction* about =
      AddCommand(help, UiText(TextId::kMenuAbout), CommandId::kAbout, UiText(TextId::kPromptAbout));
  connect(about, &QAction::triggered, this, &MainWindow::OnAbout);
}

void MainWindow::CreateAccelerators() {
  auto key = [this](CommandId id, QList<QKeySequence> keys) {
    QAction* a = AddCommand(nullptr, QString(), id);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
  };
  connect(key(CommandId::kHelp, {QKeySequence(Qt::Key_F1)}), &QAction::triggered, this,
          &MainWindow::OnHelpTopics);
  connect(key(CommandId::kContextHelp, {QKeySequence(Qt::SHIFT | Qt::Key_F1)}), &QAction::triggered,
          this, [] { QWhatsThis::enterWhatsThisMode(); });
  connect(key(CommandId::kNextPane, {QKeySequence(Qt::Key_F6)}), &QAction::triggered, this,
          [this] { FocusPane(1); });
  connect(key(CommandId::kPrevPane, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}), &QAction::triggered,
          this, [this] { FocusPane(-1); });
  connect(key(CommandId::kNew, {QKeySequence(Qt::CTRL | Qt::Key_N)}), &QAction::triggered, this,
          &MainWindow::OnNew);
  connect(key(CommandId::kOpenImage, {QKeySequence(Qt::CTRL | Qt::Key_O)}), &QAction::triggered,
          this, &MainWindow::OnOpenImage);
  // Neither view draws anything for printing: Ctrl+P has nothing to print.
  key(CommandId::kPrint, {QKeySequence(Qt::CTRL | Qt::Key_P)});
  // Shortcut keys without a handler: taken, and nothing happens.
  key(CommandId::kSave, {QKeySequence(Qt::CTRL | Qt::Key_S)});
  key(CommandId::kUndo,
      {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
  key(CommandId::kCut,
      {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
  key(CommandId::kCopy,
      {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  key(CommandId::kPaste,
      {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
}

QAction* MainWindow::Action(CommandId id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

bool MainWindow::Trigger(CommandId id) {
  QAction* a = Action(id);
  if (!a) return false;
  a->trigger();
  return true;
}

void MainWindow::AddDriveMenuItem(const std::string& text, char letter) {
  const CommandId id = ScanDriveCommand(letter);
  QAction* a = new QAction(QString::fromUtf8(text.c_str()), this);
  a->setData(Number(id));
  a->setObjectName(QStringLiteral("command%1").arg(Number(id)));
  searchMenu_->insertAction(longNamesAction_, a);
  connect(a, &QAction::triggered, this, [this, letter] {
    RunScanRequest([this, letter] { ScanDriveByLetter(*workspace_, letter); });
  });
  actions_[id] = a;
  driveActions_.push_back(a);
}

void MainWindow::RemoveDriveMenuItems() {
  // The drive table is built anew with each fill: the old items go first, so
  // that no letter is listed twice or names a drive that is gone.
  for (QAction* a : driveActions_) {
    actions_.erase(static_cast<CommandId>(a->data().toInt()));
    delete a;
  }
  driveActions_.clear();
}

}  // namespace tvo::ui
