// Every message box of the window goes through ShowMessageBox, so that tests can
// put a recorder in its place and assert every text in order.
#pragma once

#include <functional>
#include <string>

#include "scan/user_interface.h"

namespace tvo::ui {

// A modal box with the application title as caption, the icon, and one OK button.
void ShowMessageBox(const std::string& text, MsgIcon icon);

using MessageBoxHook = std::function<void(const std::string& text, MsgIcon icon)>;
// Replaces the box (tests); an empty function restores it.
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace tvo::ui
