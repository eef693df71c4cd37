// Finding volumes: block devices through sysfs and the udev database, image files
// (and the partitions inside them) through libblkid.
#include <blkid/blkid.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/block_devices.h"
#include "os/container_drives.h"
#include "os/drive_access.h"
#include "os/drives.h"
#include "os/image_partitions.h"
#include "os/volume_probe.h"

namespace tvo {

std::string ImageBaseName(const std::string& path);

namespace {

constexpr const char* kSysClassBlock = "/sys/class/block";
// No partition table of either kind holds more; a longer list is not trusted.
constexpr int kMaxImagePartitions = 256;

}  // namespace

// Runs one libblkid probe over the whole descriptor and turns the table's entries into byte
// ranges. A failure gives an empty list, which ExpandImageFile handles like an image without
// partitions: it probes the file as one volume.
std::vector<ImagePartition> ListImagePartitions(int fd, uint64_t fileSize) {
  std::vector<ImagePartition> parts;
  blkid_probe pr = blkid_new_probe();
  if (!pr) return parts;
  if (blkid_probe_set_device(pr, fd, 0, 0) == 0) {
    // Superblock probing is on by default in a new probe; only the partition table is wanted here,
    // so it is switched off to spare its reads.
    blkid_probe_enable_superblocks(pr, 0);
    blkid_probe_enable_partitions(pr, 1);
    blkid_probe_set_partitions_flags(pr, BLKID_PARTS_ENTRY_DETAILS);
    blkid_partlist list = blkid_probe_get_partitions(pr);
    int count = list ? blkid_partlist_numof_partitions(list) : 0;
    if (count > kMaxImagePartitions) count = 0;
    for (int i = 0; i < count; ++i) {
      blkid_partition par = blkid_partlist_get_partition(list, i);
      // An extended partition is just the shell around its logical partitions, which libblkid
      // lists as entries of their own. Keeping it would offer the same bytes twice.
      if (!par || blkid_partition_is_extended(par)) continue;
      blkid_parttable table = blkid_partition_get_table(par);
      const char* kind = table ? blkid_parttable_get_type(table) : nullptr;
      if (!kind || (std::string(kind) != "dos" && std::string(kind) != "gpt")) continue;
      blkid_loff_t start = blkid_partition_get_start(par);
      blkid_loff_t size = blkid_partition_get_size(par);
      constexpr blkid_loff_t kMaxSectors = blkid_loff_t(1) << 54;  // keeps * 512 in range
      if (start <= 0 || size <= 0 || start >= kMaxSectors || size >= kMaxSectors) continue;
      // libblkid counts in 512-byte sectors. Both values are below 2^54 here, so each product
      // stays below 2^63.
      uint64_t offset = static_cast<uint64_t>(start) * 512;
      uint64_t length = static_cast<uint64_t>(size) * 512;
      if (offset >= fileSize) continue;
      // The check above keeps this subtraction from wrapping. A partition at sector 2048 with
      // 204800 sectors in a file of 52428800 bytes starts at 1048576 and is cut from 104857600 to
      // 51380224 bytes.
      if (length > fileSize - offset) length = fileSize - offset;  // a cut-off image
      // The number comes from the table and not from the position in this list, so skipped entries
      // leave gaps in the "#n" names.
      parts.push_back({blkid_partition_get_partno(par), offset, length});
    }
  }
  blkid_free_probe(pr);
  return parts;
}

std::vector<DriveRecord> DiscoverBlockDevices(const CodePageSet& codePages) {
  return SelectBlockDrives(ReadSysBlock(kSysClassBlock), [&codePages](const SysBlockEntry& e) {
    return ProbeBlockDevice(e.node, e.major, e.minor, codePages);
  });
}

std::vector<DriveRecord> ExpandImageFile(const std::string& path, int* err, ImageError* why,
                                         const CodePageSet& codePages,
                                         ContainerProbeCache& probes) {
  ImageKind kind = ImageKind::kRaw;
  ImageError problem;
  if (!DetectImageKind(path, &kind, &problem)) {
    if (err) *err = problem.sysErrno ? problem.sysErrno : EINVAL;
    if (why) *why = problem;
    return {};
  }
  if (kind != ImageKind::kRaw) return ExpandContainerFile(path, kind, err, why, codePages, probes);
  int e = 0;
  // This source checks that the file opens and gives its size; the probes need a plain descriptor,
  // so the file is opened once more below.
  auto src = OpenFileSource(path, 0, 0, &e);
  if (!src) {
    if (err) *err = e;
    return {};
  }
  const uint64_t size = src->Size();
  if (size < 512) {
    if (err) *err = EINVAL;
    return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return {};
  }
  std::vector<DriveRecord> out;
  DriveRecord whole;
  whole.node = path;
  whole.name = ImageBaseName(path);
  whole.isImage = true;
  whole.driveType = kDriveFixed;
  // A volume image is told by its boot sector alone; libblkid (some 250 reads) is
  // asked only when sector 0 is something else (a partition table, FAT, ...).
  FsProbe ntfs;
  if (ProbeNtfsBootSectorAt(fd, 0, codePages, &ntfs)) {
    ::close(fd);
    whole.report = ntfs.report;
    out.push_back(std::move(whole));
    return out;
  }
  for (const ImagePartition& p : ListImagePartitions(fd, size)) {
    // Each partition starts as a copy of the whole-file record, so all of them share node and
    // differ in name, offset, length and report.
    DriveRecord r = whole;
    r.name += "#" + std::to_string(p.number);
    r.offset = p.offset;
    r.length = p.length;
    r.report = ProbeFsWithBlkid(fd, p.offset, p.length, codePages).report;
    out.push_back(std::move(r));
  }
  // Without a usable partition the file becomes a single drive whose offset and length keep their
  // defaults.
  if (out.empty()) {
    whole.report = ProbeFsWithBlkid(fd, 0, 0, codePages).report;
    out.push_back(std::move(whole));
  }
  ::close(fd);
  return out;
}

// The order of the cases matters: a memory drive has no file behind its node, a container's file
// bytes are not its disk's bytes, and a held node must be read through the hold before any direct
// open is tried.
FsProbe DriveRegistry::ProbeDriveVolume(const DriveRecord& d) const {
  if (d.memory) {
    // libblkid reads through a descriptor: give it one over a copy of the buffer.
    int fd = ::memfd_create("tvo-probe", MFD_CLOEXEC);
    if (fd < 0) return {};
    const std::vector<uint8_t>& bytes = *d.memory;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        // An interrupted write is tried again and a short one continues from done; any other
        // failure gives up with an empty probe.
        if (n < 0 && errno == EINTR) continue;
        ::close(fd);
        return {};
      }
      done += static_cast<size_t>(n);
    }
    FsProbe p;
    if (!ProbeNtfsBootSectorAt(fd, 0, *codePages_, &p)) p = ProbeFsWithBlkid(fd, 0, 0, *codePages_);
    ::close(fd);
    return p;
  }
  if (d.isImage && d.imageKind != 0) return ProbeContainerVolume(d, *codePages_, *containerProbes_);
  if (std::shared_ptr<DriveAccess> hold = HeldDriveAccess(d.node)) {
    // This user reads the node only through the scan's descriptor.
    FsProbe p;
    // udev is asked by device number and needs no access to the node; libblkid reads through the
    // held descriptor only when that gives no answer.
    if (!d.isImage && ProbeFsWithUdev(d.devMajor, d.devMinor, *codePages_, &p)) return p;
    return ProbeFsWithBlkid(hold->Descriptor(), d.offset, d.length, *codePages_);
  }
  if (d.isImage) {
    const int fd = ::open(d.node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    FsProbe p;
    // The boot sector is read at the partition's own offset, so an NTFS partition inside a raw
    // image also avoids the libblkid probe.
    if (!ProbeNtfsBootSectorAt(fd, d.offset, *codePages_, &p))
      p = ProbeFsWithBlkid(fd, d.offset, d.length, *codePages_);
    ::close(fd);
    return p;
  }
  return ProbeBlockDevice(d.node, d.devMajor, d.devMinor, *codePages_);
}

// Returns 0 for a letter without a drive. The floppy flag outranks sysfs, and the drive type
// decides only when no disk name is known, as for images.
int DriveRegistry::QueryMediaType(char letter) const {
  std::optional<DriveRecord> d = FindDrive(letter);
  if (!d) return 0;
  if (d->floppy) return 350;
  if (!d->diskName.empty()) return SysfsMediaType(kSysClassBlock, d->diskName);
  return d->driveType == kDriveRemovable ? 2 : 1;
}

}  // namespace tvo
