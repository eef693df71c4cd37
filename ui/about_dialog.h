// The About box.
#pragma once

#include <QDialog>

namespace tvo::ui {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace tvo::ui
