/*
 * Builds a dialog from catalog texts on a three-column grid: icon, text lines, OK button. The
 * widgets are children of the dialog, which deletes them with itself.
 */
#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/icons.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialog100"));
  setWindowTitle(UiText(TextId::kAboutTitle));
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  // The icon spans rows 0 to 4, one for each text line; another line needs a larger span and loop
  // bound.
  grid->addWidget(icon, 0, 0, 5, 1, Qt::AlignTop);
  const QString lines[] = {
      UiText(TextId::kProductName), UiText(TextId::kVersionLine),  UiText(TextId::kRightsLine),
      UiText(TextId::kWebAddress),  UiText(TextId::kSupportEmail),
  };
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(lines[i], this);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(l, i, 1);
  }
  auto* ok = new QPushButton(UiText(TextId::kOk), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  grid->addWidget(ok, 0, 2, Qt::AlignTop);
}

}  // namespace tvo::ui
