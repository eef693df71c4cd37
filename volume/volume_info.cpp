/*
 * Copies or clears a volume's drive fields member by member, leaving geometry from an earlier
 * analysis in place.
 */
#include "volume/volume_info.h"

namespace tvo {

void VolumeInfo::Assign(const VolumeInfo& o) {
  driveLetter = o.driveLetter;
  iconIndex = o.iconIndex;
  fsName = o.fsName;
  displayName = o.displayName;
  serialNumber = o.serialNumber;
  maxComponentLength = o.maxComponentLength;
  fsFlags = o.fsFlags;
  osFsName = o.osFsName;
  driveType = o.driveType;
  mediaCode = o.mediaCode;
}

void VolumeInfo::Reset() {
  driveLetter = '?';
  iconIndex = -1;
  // Once this is empty, IsFatName and IsExfatName both return false.
  fsName.clear();
  displayName.clear();
  serialNumber = -1;
  maxComponentLength = -1;
  fsFlags = -1;
  osFsName.clear();
  driveType = -1;
  // Each default here must match its initialiser in the header.
  mediaCode = -1;
}

}  // namespace tvo
