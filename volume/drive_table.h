// The drive table and the probing of one drive.
#pragma once

#include <string>
#include <vector>

#include "volume/volume_info.h"

namespace tvo {

// Where ProbeDrive's warning box goes ("C:\ 无法访问"). The GUI shows a box, the CLI
// prints to stderr, tests record.
struct IVolumeNotifier {
  virtual ~IVolumeNotifier() = default;
  virtual void Warn(const std::string& text) = 0;
};
void SetVolumeNotifier(IVolumeNotifier* notifier);
IVolumeNotifier* VolumeNotifier();

// The global drive table; an index into it is the drive index used everywhere.
std::vector<VolumeInfo>& DriveTable();

int ProbeDrive(const std::string& rootPath, bool fullProbe, VolumeInfo& v);
bool HasDriveTag(const std::string& rootPath, const std::string& displayName);
int GetMediaCode(const std::string& rootPath);
void BuildDriveTable();

// The drive index of a letter in the drive table, -1 when absent.
int DriveIndexOfLetter(char letter);

}  // namespace tvo
