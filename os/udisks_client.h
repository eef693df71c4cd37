// Asking udisks2 on the system D-Bus for a read-only descriptor of a device node:
// the desktop's way for a program without root to read a disk, once polkit has
// agreed (it may ask the user for a password first).
#pragma once

#include <functional>
#include <string>

namespace tvo {

enum class UdisksStatus {
  kOpened,         // fd holds a read-only descriptor of the node
  kNoBus,          // no system bus to talk to
  kNoService,      // nothing on the bus answers for udisks2
  kNotAuthorized,  // polkit said no, or the user dismissed the prompt
  kNotReadOnly,    // the descriptor handed back could write: closed, refused
  kFailed,         // any other error of the bus or of udisks2
};

struct UdisksOpenResult {
  UdisksStatus status = UdisksStatus::kFailed;
  int fd = -1;         // owned by the caller when status is kOpened
  std::string detail;  // the D-Bus error name and message, or what went wrong
};

// Manager.ResolveDevice {"path": node}, then Block.OpenDevice("r") on the object it
// names, with interactive authorisation allowed; the system bus is the one that
// DBUS_SYSTEM_BUS_ADDRESS names when set. The call may wait as long as the user
// takes at a password prompt: with whileWaiting set it runs on a thread of its own
// and whileWaiting is called on the caller's thread every few milliseconds until
// the answer is there (the window keeps painting), else the caller blocks.
UdisksOpenResult OpenThroughUdisks(const std::string& node,
                                   const std::function<void()>& whileWaiting = {});

// A short English phrase for the status ("not authorized", "no system bus", ...).
const char* UdisksStatusText(UdisksStatus status);

}  // namespace tvo
