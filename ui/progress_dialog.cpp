/*
 * Lays out the progress window of a scan and keeps it painted while that scan holds the thread.
 * The text setters go through Set to Changed, which either paints through Flush or just leaves
 * dirty_ set. The bar is changed from outside through Progress(), and the caller must then call
 * Changed itself. No timer paints a value left dirty: that takes a further Changed or Flush.
 */
#include "ui/progress_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/icons.h"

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

CScanProgressDialog::CScanProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), progress_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("dialog156"));
  setWindowModality(Qt::NonModal);
  auto* frame = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  heading_ = ReadOnlyEdit(this, "edit1001", 230);
  texts->addWidget(heading_);
  note_ = new QLabel(QStringLiteral("注意: 该程序在扫描时将不会响应用户的操作."), this);
  texts->addWidget(note_);
  top->addLayout(texts, 1);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon1021"));
  icon->setPixmap(AppIcon().pixmap(32, 32));
  top->addWidget(icon, 0, Qt::AlignTop);
  frame->addLayout(top);

  QProgressBar* bar = progress_.Bar();
  bar->setObjectName(QStringLiteral("progress1010"));
  bar->setTextVisible(false);
  bar->setMinimumWidth(380);
  // A starting range, so the bar is usable before the scan sets its own.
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
  setStyleSheet(QStringLiteral("#dialog156 { border: 2px outset palette(mid); }"));
}

void CScanProgressDialog::Set(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  Changed();
}

void CScanProgressDialog::SetHeading(const QString& text) { Set(heading_, text); }
void CScanProgressDialog::SetFirstLabel(const QString& text) { Set(firstLabel_, text); }
void CScanProgressDialog::SetFirstCount(const QString& text) { Set(firstCount_, text); }
void CScanProgressDialog::SetSecondLabel(const QString& text) { Set(secondLabel_, text); }
void CScanProgressDialog::SetSecondCount(const QString& text) { Set(secondCount_, text); }

void CScanProgressDialog::Changed() {
  dirty_ = true;
  // The first change paints at once because the clock is not yet valid. After a paint at 0 ms, a
  // change at 10 ms only sets dirty_, and one at 35 ms paints both.
  if (!sincePaint_.isValid() || sincePaint_.elapsed() >= kRepaintMs) Flush();
}

void CScanProgressDialog::Flush() {
  // The clock and dirty_ are reset before events are processed. A change made by a handler during
  // that time marks the dialog dirty again instead of being wiped out afterwards.
  sincePaint_.restart();
  ++flushes_;
  dirty_ = false;
  // A hidden dialog has nothing to paint, but the call still counts in flushes_ and clears dirty_.
  if (!isVisible()) return;
  // The first scan runs on this thread: let the window system expose and paint
  // the windows, but leave clicks and keys queued until the scan is over.
  update();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Paints directly, without waiting for a paint event from the window system.
  repaint();
}

QString CScanProgressDialog::Heading() const { return heading_->text(); }
QString CScanProgressDialog::FirstLabel() const { return firstLabel_->text(); }
QString CScanProgressDialog::FirstCount() const { return firstCount_->text(); }
QString CScanProgressDialog::SecondLabel() const { return secondLabel_->text(); }
QString CScanProgressDialog::SecondCount() const { return secondCount_->text(); }
QString CScanProgressDialog::NoteText() const { return note_->text(); }

void CScanProgressDialog::keyPressEvent(QKeyEvent* e) {
  // QDialog answers Escape with reject(), which would take the dialog down in the middle of the
  // scan.
  if (e->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(e);
}

void CScanProgressDialog::closeEvent(QCloseEvent* e) {
  // Only the scan that created it takes it down.
  e->ignore();
}

}  // namespace tvo::ui
