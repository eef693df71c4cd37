#include "ui/type_icons.h"

#include <QString>
#include <array>

// The resources live in a static library: they are registered on first use.
static void InitTypeIconResources() { Q_INIT_RESOURCE(type_icons); }

namespace tvo::ui {

namespace {

// The groups' pictures in the order of TypeGroup, then the three folders'.
constexpr const char* kFiles[] = {
    "pictures.svg", "videos.svg", "audio.svg",          "documents.svg",   "archives.svg",
    "other.svg",    "folder.svg", "deleted_folder.svg", "lost_folder.svg",
};
constexpr int kFolderPicture = kTypeGroupCount;
constexpr int kPictureCount = static_cast<int>(std::size(kFiles));

// Made once, on the window's thread, when first asked for.
const QIcon& Picture(int i) {
  static const std::array<QIcon, kPictureCount> icons = [] {
    InitTypeIconResources();
    std::array<QIcon, kPictureCount> made;
    for (int k = 0; k < kPictureCount; ++k)
      made[static_cast<size_t>(k)] =
          QIcon(QStringLiteral(":/trovanto/types/") + QLatin1String(kFiles[k]));
    return made;
  }();
  return icons[static_cast<size_t>(i)];
}

}  // namespace

QIcon TypeGroupIcon(TypeGroup group) {
  const int g = static_cast<int>(group);
  return Picture(g >= 0 && g < kTypeGroupCount ? g : static_cast<int>(TypeGroup::kOther));
}

QIcon FindIcon(FindLook look, TypeGroup group) {
  switch (look) {
    case FindLook::kFile: break;
    case FindLook::kFolder: return Picture(kFolderPicture);
    case FindLook::kDeletedFolder: return Picture(kFolderPicture + 1);
    case FindLook::kLostFolder: return Picture(kFolderPicture + 2);
  }
  return TypeGroupIcon(group);
}

}  // namespace tvo::ui
