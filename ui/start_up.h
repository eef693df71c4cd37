// The GUI's start: the command line (an image file to open as a new drive, and
// --oem-codepage N), the window, the platform checks and the first fill of the
// drive tree. TrovantoApp runs it once; tests run it with their own arguments.
#pragma once

#include <QStringList>
#include <memory>

namespace tvo::ui {

class MainWindow;

// False when the program is to end at once (a bad option, or an image on the
// command line that cannot be opened, after its warning box); *exitCode is then
// the process's result. On success *frame holds the shown window.
bool StartUp(const QStringList& arguments, std::unique_ptr<MainWindow>* frame, int* exitCode);

// Qt's own texts (the file dialog of Ctrl+O, the edit boxes' context menu, the
// standard buttons) in Simplified Chinese like the program's. False when Qt's
// translation is not installed: those texts then stay English.
bool InstallQtTranslation();

}  // namespace tvo::ui
