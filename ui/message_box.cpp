#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "ui/ui_texts.h"

namespace tvo::ui {

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void ShowMessageBox(const std::string& text, MsgIcon icon) {
  if (Hook()) {
    Hook()(text, icon);
    return;
  }
  QMessageBox box(icon == MsgIcon::kWarning ? QMessageBox::Warning : QMessageBox::Information,
                  UiText(TextId::kAppTitle), QString::fromUtf8(text.c_str()), QMessageBox::Ok,
                  QApplication::activeWindow());
  // The one button speaks the program's language whether or not Qt's own
  // translation is installed.
  box.button(QMessageBox::Ok)->setText(UiText(TextId::kOk));
  box.exec();
}

}  // namespace tvo::ui
