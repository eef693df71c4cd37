// Drives over disk-image containers (E01, VHD/VHDX, VMDK, qcow2, split raw): what
// the drive registry does with an image that is not a plain raw file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/image_containers.h"
#include "platform/volume_probe.h"

namespace tvo {

// One drive per partition of the disk inside the container, or one for the whole
// disk; each named after the container's (first) file and carrying every file it is
// made of. Empty with *err (an errno value) and *why when it cannot be opened.
std::vector<DriveRecord> ExpandContainerFile(const std::string& path, ImageKind kind, int* err,
                                             ImageError* why);

// The volumes of the disk that src reads: one record per partition (a copy of disk
// with its name, offset, length and report), or disk itself with its report.
std::vector<DriveRecord> ExpandSourceVolumes(SectorSource& src, const DriveRecord& disk);

// Opens the container of a drive again and gives the window of its volume.
std::unique_ptr<SectorSource> OpenContainerDrive(const DriveRecord& d, int* err, ImageError* why);

// libblkid's view of the drive's volume, read through the container.
FsProbe ProbeContainerVolume(const DriveRecord& d);

}  // namespace tvo
