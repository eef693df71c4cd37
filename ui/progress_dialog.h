// ScanProgressDialog: stands while a first scan runs, with the scan's heading, its
// two counts and a bar, and the Cancel button (Escape too) that cancels the scan.
// It holds the window's input while it stands (window-modal), and only the scan
// takes it down.
#pragma once

#include <QDialog>

#include "ui/wide_progress.h"

class QLineEdit;
class QPushButton;

namespace tvo::ui {

class ScanProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ScanProgressDialog(QWidget* parent = nullptr);

  void SetHeading(const QString& text);           // the line at the top
  void SetFirstLabel(const QString& text);        // first row: what is counted
  void SetFirstCount(const QString& text);        // first row: the count
  void SetSecondLabel(const QString& text);       // second row: what is counted
  void SetSecondCount(const QString& text);       // second row: the count
  WideProgress& Progress() { return progress_; }  // the bar below the rows

  QString Heading() const;
  QString FirstLabel() const;
  QString FirstCount() const;
  QString SecondLabel() const;
  QString SecondCount() const;
  QPushButton* CancelButton() const { return cancel_; }

 signals:
  // Cancel or Escape: the scan is to be cancelled (the dialog stays until it goes).
  void CancelRequested();

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QLineEdit* heading_;
  QLineEdit* firstLabel_;
  QLineEdit* firstCount_;
  QLineEdit* secondLabel_;
  QLineEdit* secondCount_;
  QPushButton* cancel_;
  WideProgress progress_;
};

}  // namespace tvo::ui
