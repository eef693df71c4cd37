// The pictures of the finds' rows: one per type group, and one each for a folder
// that exists, a deleted folder and a lost folder. Drawn from SVG, so that they are
// sharp at every scale.
#pragma once

#include <QIcon>

#include "scan/file_types.h"
#include "ui/find_row.h"

namespace tvo::ui {

QIcon TypeGroupIcon(TypeGroup group);
// A folder's picture by its look, a file's by its group.
QIcon FindIcon(FindLook look, TypeGroup group);

}  // namespace tvo::ui
