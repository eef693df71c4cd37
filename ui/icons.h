// The program's pictures: the tree's strip (14 pictures of 16 x 16), the list's
// strip (9 pictures of 16 x 13), the application icon and the target folder
// dialog's drive and folder.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tvo::ui {

inline constexpr int kTreePictureCount = 14;
inline constexpr int kListPictureCount = 9;

// A picture of a strip; a null pixmap for an index outside it.
QPixmap TreePicture(int index);
QPixmap ListPicture(int index);
// A tree node's icon: the normal picture, and the selected one for the selected state.
QIcon TreeIcon(int image, int selectedImage);
QIcon ListIcon(int index);  // null for an index outside the strip (kind 9)
QIcon AppIcon();
QIcon DriveIcon();   // the grey drive
QIcon FolderIcon();  // the yellow folder

}  // namespace tvo::ui
