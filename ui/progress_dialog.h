// CScanProgressDialog: stands on the screen while a first scan keeps the
// user-interface thread busy. Every change marks it dirty; it is painted at most
// every kRepaintMs, always with the latest values, by processing pending window
// events except user input, so the first scan never takes a click or key.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <memory>

#include "ui/wide_progress.h"

class QLineEdit;
class QLabel;

namespace tvo::ui {

class CScanProgressDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kRepaintMs = 30;

  explicit CScanProgressDialog(QWidget* parent = nullptr);

  void SetHeading(const QString& text);           // the line at the top
  void SetFirstLabel(const QString& text);        // first row: what is counted
  void SetFirstCount(const QString& text);        // first row: the count
  void SetSecondLabel(const QString& text);       // second row: what is counted
  void SetSecondCount(const QString& text);       // second row: the count
  WideProgress& Progress() { return progress_; }  // the bar below the rows

  // A value changed: paint now unless the last paint is younger than kRepaintMs.
  void Changed();
  // Paints the latest values at once.
  void Flush();

  QString Heading() const;
  QString FirstLabel() const;
  QString FirstCount() const;
  QString SecondLabel() const;
  QString SecondCount() const;
  QString NoteText() const;
  bool Dirty() const { return dirty_; }
  int FlushCount() const { return flushes_; }  // paints of our own

 protected:
  void keyPressEvent(QKeyEvent* e) override;  // Escape must not close it
  void closeEvent(QCloseEvent* e) override;

 private:
  void Set(QLineEdit* edit, const QString& text);
  QLineEdit* heading_;
  QLabel* note_;
  QLineEdit* firstLabel_;
  QLineEdit* firstCount_;
  QLineEdit* secondLabel_;
  QLineEdit* secondCount_;
  WideProgress progress_;
  QElapsedTimer sincePaint_;
  bool dirty_ = false;
  int flushes_ = 0;
};

}  // namespace tvo::ui
