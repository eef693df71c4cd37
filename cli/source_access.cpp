/*
 * Words the command line's advice after udisks2 has refused access, joining its status, optional
 * detail and the device node into one line.
 */
#include "cli/source_access.h"

#include <cstdio>
#include <string>

#include "cli/json.h"
#include "os/drives.h"

namespace tvo::cli {

void PrintSudoHint(const DriveRegistry& drives, char letter, const DriveAccessResult& r) {
  // The drive may not be found; the message then names the letter instead.
  const std::optional<DriveRecord> d = drives.FindDrive(letter);
  std::string reason = UdisksStatusText(r.status);
  if (!r.detail.empty()) reason += " (" + r.detail + ")";
  std::fprintf(stderr,
               "trovanto-cli: udisks2 gave no read-only access to %s: %s. To read it as root "
               "instead, run the same command with sudo in front.\n",
               TerminalText(d ? d->node : std::string(1, letter)).c_str(),
               TerminalText(reason).c_str());
}

}  // namespace tvo::cli
