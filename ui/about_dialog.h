// The About box.
#pragma once

#include <QDialog>

namespace tvo::ui {

// The dialog decodes this with QString::fromUtf8, so the bytes of the literal must be UTF-8.
inline constexpr const char* kRightsLine = "版权所有 (C) Trovanto 开发者. 保留所有权利.";
inline constexpr const char* kWebAddress = "https://trovanto.example";

class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};

}  // namespace tvo::ui
