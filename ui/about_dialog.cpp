/*
 * Builds the About box in its constructor as a three-column grid: the icon, five lines of text and
 * the OK button. The dialog is the parent of every widget, so they are deleted with it.
 */
#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "scan/app_texts.h"
#include "ui/icons.h"

namespace tvo::ui {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialog100"));
  setWindowTitle(QStringLiteral("关于 Trovanto Professional"));
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  // Spans all five text rows, so the icon's height does not stretch the first line.
  grid->addWidget(icon, 0, 0, 5, 1, Qt::AlignTop);
  const QString lines[] = {
      QStringLiteral("Trovanto Professional"), QStringLiteral("版本 2.09"),
      QString::fromUtf8(kRightsLine),          QString::fromUtf8(kWebAddress),
      QString::fromUtf8(kSupportEmail),
  };
  // The bound must match the number of entries in the array above.
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(lines[i], this);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(l, i, 1);
  }
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  grid->addWidget(ok, 0, 2, Qt::AlignTop);
}

}  // namespace tvo::ui
