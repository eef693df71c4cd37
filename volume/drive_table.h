// The drive table and the probing of one drive.
#pragma once

#include <string>
#include <vector>

#include "os/drives.h"
#include "volume/volume_info.h"

namespace tvo {

// Where ProbeDrive's warning goes: the drive's root folder ("C:\") answers no
// query. The GUI shows a box, the CLI prints to stderr, tests record; each makes
// its text through the catalog (control/result_texts.h has one for stderr).
struct IVolumeNotifier {
  virtual ~IVolumeNotifier() = default;
  virtual void RootUnreachable(const std::string& rootPath) = 0;
};

// The drive table is a std::vector<VolumeInfo> that the front end keeps; an index
// into it is the drive index used everywhere.

// What the probe of a drive came to.
enum class ProbeResult {
  kUnreachable,  // no such drive or no medium, a network drive, a CD-ROM drive at start-up
  kNoFlags,      // the drive answered all but its file-system flags
  kProbed,
  kMediaOnly,  // a removable drive at start-up: only its media code (v.mediaCode) was asked
};

ProbeResult ProbeDrive(DriveRegistry& drives, IVolumeNotifier& notifier,
                       const std::string& rootPath, bool fullProbe, VolumeInfo& v);
bool HasDriveTag(const std::string& rootPath, const std::string& displayName);
int GetMediaCode(const DriveRegistry& drives, const std::string& rootPath);
// The table of the drives that have a letter now, in letter order.
std::vector<VolumeInfo> BuildDriveTable(DriveRegistry& drives, IVolumeNotifier& notifier);

// The drive index of a letter in the drive table, -1 when absent.
int DriveIndexOfLetter(const std::vector<VolumeInfo>& table, char letter);

}  // namespace tvo
