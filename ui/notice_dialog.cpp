#include "ui/notice_dialog.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tvo::ui {

StartNoticeDialog::StartNoticeDialog(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("dialog139"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(text, this);
  QPalette p = text_->palette();
  p.setColor(QPalette::WindowText, QColor(255, 0, 0));
  text_->setPalette(p);
  layout->addWidget(text_);
  setStyleSheet(QStringLiteral("#dialog139 { border: 2px outset palette(mid); }"));
  QTimer::singleShot(kShowMs, this, &QDialog::close);
}

QString StartNoticeDialog::Text() const { return text_->text(); }
QColor StartNoticeDialog::TextColor() const { return text_->palette().color(QPalette::WindowText); }

}  // namespace tvo::ui
