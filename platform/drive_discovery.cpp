// Finding volumes: block devices through sysfs and the udev database, image files
// through libblkid.
#include <blkid/blkid.h>
#include <errno.h>

#include <string>
#include <vector>

#include "platform/drives.h"

namespace tvo {

std::string ImageBaseName(const std::string& path);

namespace {

// vfat with version FAT32 -> "FAT32"; vfat FAT12/FAT16 -> "FAT"; ntfs -> "NTFS";
// anything else keeps its type name.
std::string SystemFsName(const std::string& type, const std::string& version) {
  if (type == "vfat") return version == "FAT32" ? "FAT32" : "FAT";
  if (type == "ntfs") return "NTFS";
  return type;
}

uint32_t SerialFromUuid(const std::string& uuid) {
  // FAT "ABCD-1234", NTFS "0123456789ABCDEF": the low 32 bits of the hex digits.
  uint64_t v = 0;
  // The hyphen yields -1 and is skipped; a longer UUID pushes its first digits out at the top.
  for (char c : uuid) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d >= 0) v = (v << 4) | static_cast<unsigned>(d);
  }
  return static_cast<uint32_t>(v);
}

// Lets libblkid open path itself. If that fails, the report comes back with its initial values,
// the same as for content it does not recognise.
VolumeReport ProbeWithBlkid(const std::string& path, uint64_t offset, uint64_t length) {
  VolumeReport r;
  blkid_probe pr = blkid_new_probe_from_filename(path.c_str());
  if (!pr) return r;
  if (offset || length) blkid_probe_set_device(pr, blkid_probe_get_fd(pr), offset, length);
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                            BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
  // Only 0 means a single clear match; conflicting signatures are treated like no match.
  if (blkid_do_safeprobe(pr) == 0) {
    const char* v = nullptr;
    std::string type, version;
    // The strings v points to belong to the probe, so each is copied or converted before the probe
    // is freed.
    if (blkid_probe_lookup_value(pr, "TYPE", &v, nullptr) == 0) type = v;
    if (blkid_probe_lookup_value(pr, "VERSION", &v, nullptr) == 0) version = v;
    if (blkid_probe_lookup_value(pr, "LABEL", &v, nullptr) == 0) r.label = v;
    if (blkid_probe_lookup_value(pr, "UUID", &v, nullptr) == 0) r.serial = SerialFromUuid(v);
    // The type alone decides r.ok; a label or serial found without one does not make the report
    // valid.
    if (!type.empty()) {
      r.ok = true;
      r.fsName = SystemFsName(type, version);
    }
  }
  blkid_free_probe(pr);
  return r;
}

}  // namespace

std::vector<DriveRecord> DiscoverBlockDevices() { return {}; }

// Returns one record for the whole file, or an empty list with an errno value in *err; err may be
// null. The source is opened only to check access and size and is released on return.
std::vector<DriveRecord> ExpandImageFile(const std::string& path, int* err) {
  int e = 0;
  auto src = OpenFileSource(path, 0, 0, &e);
  if (!src) {
    if (err) *err = e;
    return {};
  }
  // Less than one 512-byte sector cannot be a disk image.
  if (src->Size() < 512) {
    if (err) *err = EINVAL;
    return {};
  }
  DriveRecord r;
  r.node = path;
  r.name = ImageBaseName(path);
  r.isImage = true;
  r.driveType = kDriveFixed;
  // An unrecognised file system does not drop the image: the record is returned all the same, and
  // callers tell by report.ok.
  r.report = ProbeWithBlkid(path, 0, 0);
  return {r};
}

int QueryMediaType(char letter) {
  const DriveRecord* d = FindDrive(letter);
  if (!d) return 0;
  // Tested before driveType, so a floppy that is also marked removable gives 350 and not 2.
  if (d->floppy) return 350;
  return d->driveType == kDriveRemovable ? 2 : 1;
}

}  // namespace tvo
