#include "ui/progress_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

namespace {
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, int width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setReadOnly(true);
  // Without focus the fields show no cursor and stay out of the tab order.
  e->setFocusPolicy(Qt::NoFocus);
  e->setFrame(false);
  e->setMinimumWidth(width);
  // Read-only fields that read like text on the dialog.
  QPalette p = e->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  e->setPalette(p);
  return e;
}
}  // namespace

ScanProgressDialog::ScanProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), progress_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("dialog156"));
  // The window paints and follows the dialog; its commands wait until the scan is
  // over or cancelled.
  setWindowModality(Qt::WindowModal);
  auto* frame = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  heading_ = ReadOnlyEdit(this, "edit1001", 230);
  top->addWidget(heading_, 1, Qt::AlignTop);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon1021"));
  icon->setPixmap(AppIcon().pixmap(32, 32));
  top->addWidget(icon, 0, Qt::AlignTop);
  frame->addLayout(top);

  QProgressBar* bar = progress_.Bar();
  bar->setObjectName(QStringLiteral("progress1010"));
  bar->setTextVisible(false);
  bar->setMinimumWidth(380);
  progress_.SetRange(100);
  frame->addWidget(bar);

  auto* counts = new QGridLayout;
  firstLabel_ = ReadOnlyEdit(this, "edit1000", 140);
  firstCount_ = ReadOnlyEdit(this, "edit1002", 130);
  secondLabel_ = ReadOnlyEdit(this, "edit1003", 140);
  secondCount_ = ReadOnlyEdit(this, "edit1004", 130);
  counts->addWidget(firstLabel_, 0, 0);
  counts->addWidget(firstCount_, 0, 1);
  counts->addWidget(secondLabel_, 1, 0);
  counts->addWidget(secondCount_, 1, 1);
  counts->setColumnStretch(2, 1);
  frame->addLayout(counts);

  cancel_ = new QPushButton(UiText(TextId::kCancel), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setAccessibleName(UiText(TextId::kCancel));
  cancel_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, &ScanProgressDialog::CancelRequested);
  frame->addWidget(cancel_, 0, Qt::AlignRight);
  setAccessibleName(UiText(TextId::kDialogHeading));
  setStyleSheet(QStringLiteral("#dialog156 { border: 2px outset palette(mid); }"));
}

void ScanProgressDialog::SetHeading(const QString& text) {
  heading_->setText(text);
  setAccessibleName(text);
}
void ScanProgressDialog::SetFirstLabel(const QString& text) { firstLabel_->setText(text); }
void ScanProgressDialog::SetFirstCount(const QString& text) { firstCount_->setText(text); }
void ScanProgressDialog::SetSecondLabel(const QString& text) { secondLabel_->setText(text); }
void ScanProgressDialog::SetSecondCount(const QString& text) { secondCount_->setText(text); }

QString ScanProgressDialog::Heading() const { return heading_->text(); }
QString ScanProgressDialog::FirstLabel() const { return firstLabel_->text(); }
QString ScanProgressDialog::FirstCount() const { return firstCount_->text(); }
QString ScanProgressDialog::SecondLabel() const { return secondLabel_->text(); }
QString ScanProgressDialog::SecondCount() const { return secondCount_->text(); }

void ScanProgressDialog::reject() {
  // Escape: the same as Cancel. The scan takes the dialog down once it has stopped.
  emit CancelRequested();
}

void ScanProgressDialog::closeEvent(QCloseEvent* e) {
  // Only the scan that created it takes it down.
  e->ignore();
}

}  // namespace tvo::ui
