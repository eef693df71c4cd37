// Drives over disk-image containers (E01, VHD/VHDX, VMDK, qcow2, split raw): what
// the drive registry does with an image that is not a plain raw file.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/drives.h"
#include "io/containers/image_containers.h"
#include "os/volume_probe.h"

namespace tvo {

// The probes of container volumes, by what the container's files look like (their
// identity, size and time of change): when none of them changed, neither did the
// volume, and a probe need not open the container again (opening a large set of
// segments takes a while, and a drive is probed several times per scan).
class ContainerProbeCache {
 public:
  // The probe kept for the drive while its files stay as they were; false when none.
  bool Find(const DriveRecord& d, FsProbe* out) const;
  void Keep(const DriveRecord& d, const FsProbe& p);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FsProbe> probes_;  // by the files' signature
};

// One drive per partition of the disk inside the container, or one for the whole
// disk; each named after the container's (first) file and carrying every file it is
// made of. Empty with *err (an errno value) and *why when it cannot be opened.
// Labels are read in codePages; the probes made on the way are kept in probes.
std::vector<DriveRecord> ExpandContainerFile(const std::string& path, ImageKind kind, int* err,
                                             ImageError* why, const CodePageSet& codePages,
                                             ContainerProbeCache& probes);

// The volumes of the disk that src reads: one record per partition (a copy of disk
// with its name, offset, length and report), or disk itself with its report.
std::vector<DriveRecord> ExpandSourceVolumes(SectorSource& src, const DriveRecord& disk,
                                             const CodePageSet& codePages);

// Opens the container of a drive again and gives the window of its volume.
std::unique_ptr<SectorSource> OpenContainerDrive(const DriveRecord& d, int* err, ImageError* why);

// libblkid's view of the drive's volume, read through the container (or kept in probes).
FsProbe ProbeContainerVolume(const DriveRecord& d, const CodePageSet& codePages,
                             ContainerProbeCache& probes);

}  // namespace tvo
