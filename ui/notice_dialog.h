// StartNoticeDialog: the red notice shown when the second scan starts. It is
// modeless and takes itself down after kShowMs through a timer, so the event loop
// keeps running meanwhile.
#pragma once

#include <QDialog>

class QLabel;

namespace tvo::ui {

class StartNoticeDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 6000;
  StartNoticeDialog(const QString& text, QWidget* parent = nullptr);
  QString Text() const;
  QColor TextColor() const;

 private:
  QLabel* text_;
};

}  // namespace tvo::ui
