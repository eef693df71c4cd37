// The program's help page (Chinese, shipped with the program), opened by 57667
// and F1 with the desktop's handler for local files.
#pragma once

#include <QString>

namespace tvo::ui {

// The page on disk: next to the program (help/trovanto-help.html), or in the
// installed share folder; failing both, a copy of the built-in page in the
// temporary folder. Empty when none can be had.
QString HelpPagePath();
// Opens it; a failure is ignored.
void OpenHelpPage();

}  // namespace tvo::ui
