// The block devices of the machine as sysfs lists them (/sys/class/block), and the
// choice of those that become drives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/drives.h"
#include "os/volume_probe.h"

namespace tvo {

struct SysBlockEntry {
  std::string name;  // "sdb1"
  std::string disk;  // the whole disk: "sdb" (the name itself for a disk)
  std::string node;  // "/dev/sdb1" (DEVNAME of uevent)
  unsigned major = 0, minor = 0;
  bool partition = false;
  bool hasPartitions = false;  // a whole disk whose partitions are listed
  bool removable = false;      // the disk's "removable" attribute
  bool hidden = false;         // the disk's "hidden" attribute (multipath paths)
  bool loopBacked = false;     // a loop disk (or its partition) with a backing file
  uint64_t sizeSectors = 0;    // "size", in 512-byte units
};

// Reads every entry of a /sys/class/block tree. Entries without a readable "dev"
// are left out.
std::vector<SysBlockEntry> ReadSysBlock(const std::string& sysClassBlock);

// The drive type (DriveTypeCode) of a block device: floppies and removable disks 2, sr* 5,
// ram*/zram* 6, the rest 3.
int BlockDriveType(const SysBlockEntry& e);
bool IsFloppyName(const std::string& name);

// The medium kind of a disk from sysfs: 350 for a floppy, 2 when its "removable" is
// 1, else 1; 0 when sysClassBlock has no such disk.
int SysfsMediaType(const std::string& sysClassBlock, const std::string& disk);

// The entries that become drives, in device-number order: partitions, and whole
// disks without partitions, that carry a file system; loop devices only with a
// backing file; floppies and empty removable disks (no medium) also without one, so
// that they are listed as Windows lists A: without a disk. probe tells what a device
// carries; it is not asked about floppies.
std::vector<DriveRecord> SelectBlockDrives(
    const std::vector<SysBlockEntry>& entries,
    const std::function<FsProbe(const SysBlockEntry&)>& probe);

}  // namespace tvo
