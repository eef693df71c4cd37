/*
 * Serves the program's pictures from its built-in resources. Tree and list pictures are cut by
 * index out of two horizontal strips, while the other icons are loaded from files of their own.
 * Every path registers the resources before it loads from them.
 */
#include "ui/icons.h"

#include <QHash>

// The resources live in a static library: they are registered on first use.
static void InitUiResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

namespace tvo::ui {

namespace {

// The strip is decoded once and kept by name; each call copies one picture out of it. Tree picture
// 3 is the 16 pixels from x = 48. An index outside the strip gives a null pixmap, which the icon
// functions test for.
QPixmap Cut(const char* resource, int width, int height, int count, int index) {
  if (index < 0 || index >= count) return {};
  InitUiResources();
  static QHash<QString, QPixmap> strips;
  const QString key = QString::fromLatin1(resource);
  auto it = strips.find(key);
  if (it == strips.end()) it = strips.insert(key, QPixmap(key));
  return it->copy(index * width, 0, width, height);
}

}  // namespace

QPixmap TreePicture(int index) {
  return Cut(":/trovanto/bitmap135.png", 16, 16, kTreePictureCount, index);
}

QPixmap ListPicture(int index) {
  return Cut(":/trovanto/bitmap131.png", 16, 13, kListPictureCount, index);
}

// Without a normal picture the icon stays null; without a selected one Qt falls back to the normal
// picture.
QIcon TreeIcon(int image, int selectedImage) {
  QIcon icon;
  const QPixmap normal = TreePicture(image);
  if (normal.isNull()) return icon;
  icon.addPixmap(normal, QIcon::Normal);
  const QPixmap selected = TreePicture(selectedImage);
  if (!selected.isNull()) icon.addPixmap(selected, QIcon::Selected);
  return icon;
}

QIcon ListIcon(int index) {
  const QPixmap p = ListPicture(index);
  return p.isNull() ? QIcon() : QIcon(p);
}

QIcon AppIcon() {
  InitUiResources();
  QIcon icon(QStringLiteral(":/trovanto/icon128.png"));
  icon.addFile(QStringLiteral(":/trovanto/icon128-16.png"));
  return icon;
}

QIcon DriveIcon() {
  InitUiResources();
  return QIcon(QStringLiteral(":/trovanto/icon136.png"));
}
QIcon FolderIcon() {
  InitUiResources();
  return QIcon(QStringLiteral(":/trovanto/icon137.png"));
}

}  // namespace tvo::ui
