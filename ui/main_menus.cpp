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

QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id, const QString& prompt) {
  auto* a = new QAction(text, this);
  a->setData(id);
  a->setObjectName(QStringLiteral("command%1").arg(id));
  // A prompt is "status line\ntooltip": the status bar shows the first line.
  const QStringList lines = prompt.split(QLatin1Char('\n'));
  a->setStatusTip(prompt.isEmpty() ? QString() : lines.value(0));
  if (lines.size() > 1) a->setToolTip(lines.value(1));
  if (menu) menu->addAction(a);
  addAction(a);  // shortcuts work wherever the focus is in the window
  actions_[id] = a;
  return a;
}

void CMainFrame::CreateMenus() {
  QMenuBar* bar = menuBar();
  searchMenu_ = bar->addMenu(UiText(TextId::kMenuSearch));
  searchMenu_->setObjectName(QStringLiteral("menuSearch"));
  longNamesAction_ = AddCommand(searchMenu_, UiText(TextId::kMenuLongNames), kIdLongFileNames);
  longNamesAction_->setCheckable(true);
  longNamesAction_->setChecked(workspace_->options.m_bLongFileNames != 0);
  connect(longNamesAction_, &QAction::triggered, this,
          [this] { longNamesAction_->setChecked(workspace_->OnToggleLongFileNames()); });
  searchMenu_->addSeparator();
  QAction* exit =
      AddCommand(searchMenu_, UiText(TextId::kMenuExit), kIdExit, UiText(TextId::kPromptExit));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* recover = bar->addMenu(UiText(TextId::kMenuRecover));
  recover->setObjectName(QStringLiteral("menuRecover"));
  QAction* all = AddCommand(recover, UiText(TextId::kMenuSelectAll), kIdSelectAll);
  connect(all, &QAction::triggered, this, [this] { ListView()->SelectAll(); });
  QAction* selected = AddCommand(recover, UiText(TextId::kMenuRecoverSelected), kIdRecoverSelected);
  connect(selected, &QAction::triggered, this, [this] { RecoverSelectedFiles(*workspace_); });

  QMenu* help = bar->addMenu(UiText(TextId::kMenuHelp));
  help->setObjectName(QStringLiteral("menuHelp"));
  QAction* topics = AddCommand(help, UiText(TextId::kMenuHelpTopics), kIdHelpTopics,
                               UiText(TextId::kPromptHelpTopics));
  connect(topics, &QAction::triggered, this, &CMainFrame::OnHelpTopics);
  QAction* about =
      AddCommand(help, UiText(TextId::kMenuAbout), kIdAbout, UiText(TextId::kPromptAbout));
  connect(about, &QAction::triggered, this, &CMainFrame::OnAbout);
}

void CMainFrame::CreateAccelerators() {
  auto key = [this](int id, QList<QKeySequence> keys) {
    QAction* a = AddCommand(nullptr, QString(), id);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
  };
  connect(key(kIdHelp, {QKeySequence(Qt::Key_F1)}), &QAction::triggered, this,
          &CMainFrame::OnHelpTopics);
  connect(key(kIdContextHelp, {QKeySequence(Qt::SHIFT | Qt::Key_F1)}), &QAction::triggered, this,
          [] { QWhatsThis::enterWhatsThisMode(); });
  connect(key(kIdNextPane, {QKeySequence(Qt::Key_F6)}), &QAction::triggered, this,
          [this] { FocusPane(1); });
  connect(key(kIdPrevPane, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}), &QAction::triggered, this,
          [this] { FocusPane(-1); });
  connect(key(kIdNewDocument, {QKeySequence(Qt::CTRL | Qt::Key_N)}), &QAction::triggered, this,
          &CMainFrame::OnNewDocument);
  connect(key(kIdOpenDocument, {QKeySequence(Qt::CTRL | Qt::Key_O)}), &QAction::triggered, this,
          &CMainFrame::OnOpenDocument);
  // Neither view draws anything for printing: Ctrl+P has nothing to print.
  key(kIdPrint, {QKeySequence(Qt::CTRL | Qt::Key_P)});
  // Shortcut keys without a handler: taken, and nothing happens.
  key(kIdSave, {QKeySequence(Qt::CTRL | Qt::Key_S)});
  key(kIdUndo, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
  key(kIdCut, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
  key(kIdCopy, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  key(kIdPaste, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
}

QAction* CMainFrame::Action(int commandId) const {
  auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

bool CMainFrame::Trigger(int commandId) {
  QAction* a = Action(commandId);
  if (!a) return false;
  a->trigger();
  return true;
}

void CMainFrame::AddDriveMenuItem(const std::string& text, int id) {
  QAction* a = new QAction(QString::fromUtf8(text.c_str()), this);
  a->setData(id);
  a->setObjectName(QStringLiteral("command%1").arg(id));
  searchMenu_->insertAction(longNamesAction_, a);
  connect(a, &QAction::triggered, this,
          [this, id] { RunScanRequest([this, id] { ScanDriveByLetter(*workspace_, id); }); });
  actions_[id] = a;
  driveActions_.push_back(a);
}

void CMainFrame::RemoveDriveMenuItems() {
  // The drive table is built anew with each fill: the old items go first, so
  // that no letter is listed twice or names a drive that is gone.
  for (QAction* a : driveActions_) {
    actions_.erase(a->data().toInt());
    delete a;
  }
  driveActions_.clear();
}

}  // namespace tvo::ui
