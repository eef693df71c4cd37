// A source that this user may not open: the command asks udisks2 once, before the
// drive is probed (AcquireDriveAccess), so that probing, analysis, scans and
// recovery all read through the one descriptor it gives; the scan finds that hold
// and asks no more. These are the command line's words for a refusal.
#pragma once

#include "os/drive_access.h"

namespace tvo::cli {

// udisks2 was asked and gave no descriptor.
inline bool RefusedByUdisks(const DriveAccessResult& r) { return r.askedUdisks && !r.hold; }

// After the administrator message: one line on stderr that says why udisks2 gave
// nothing and how to run the command as root instead.
void PrintSudoHint(const DriveRegistry& drives, char letter, const DriveAccessResult& r);

}  // namespace tvo::cli
