// The About box.
#pragma once

#include <QDialog>

namespace tvo::ui {

class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};

}  // namespace tvo::ui
