// Drives over disk-image containers: one per partition of the disk inside, or one
// for the whole disk, named after the container's file.
//
// libblkid reads only through a file descriptor, and the bytes of a container are
// not the bytes of its file. It is given a sparse in-memory file of the disk's size
// that holds what its probes read: the head and tail of the disk and of each volume,
// the extended boot records of an MBR chain, the GPT entry arrays, the first
// records of an NTFS master file table and the first cluster of a FAT or exFAT root
// folder (where the label lies). The rest reads as zeros, which no probe looks at.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "os/container_drives.h"
#include "os/image_partitions.h"
#include "os/volume_probe.h"

namespace tvo {

std::string ImageBaseName(const std::string& path);

namespace {

constexpr uint64_t kProbeWindow = uint64_t(1) << 20;  // head and tail of a disk or a volume
constexpr int kMaxExtendedBoots = 256;                // extended boot records followed
constexpr uint64_t kMaxCopy = uint64_t(1) << 20;      // any other single region

// The sparse mirror of [base, base + size) of a source.
class ProbeMirror {
 public:
  ProbeMirror(SectorSource& src, uint64_t base, uint64_t size)
      : src_(src), base_(base), size_(size) {
    fd_ = ::memfd_create("tvo-probe", MFD_CLOEXEC);
    if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ProbeMirror() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  // Copies [off, off + len) of the window, clipped to it; a part that cannot be read
  // stays zero. The bytes copied go into *out when asked for.
  void Copy(uint64_t off, uint64_t len, std::vector<uint8_t>* out = nullptr) {
    if (out) out->clear();
    if (fd_ < 0 || off >= size_) return;
    len = std::min({len, size_ - off, kMaxCopy});
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    if (!src_.ReadAt(base_ + off, buf.data(), buf.size())) {
      // Sector by sector, so that one bad sector does not hide the others.
      for (uint64_t at = 0; at < len; at += 512) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(512, len - at));
        if (!src_.ReadAt(base_ + off + at, buf.data() + at, n)) std::fill_n(buf.data() + at, n, 0);
      }
    }
    size_t done = 0;
    while (done < buf.size()) {
      ssize_t n =
          ::pwrite(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(off + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (out) *out = std::move(buf);
  }

  void CopyHeadAndTail() {
    Copy(0, kProbeWindow);
    if (size_ > kProbeWindow) Copy(size_ - std::min(size_, kProbeWindow), kProbeWindow);
  }

 private:
  SectorSource& src_;
  uint64_t base_, size_;
  int fd_ = -1;
};

bool IsExtendedType(uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }

// The extended boot records of an MBR's extended partition lie anywhere in it.
void CopyExtendedBootRecords(ProbeMirror& m, const std::vector<uint8_t>& mbr) {
  ByteReader r(mbr.data(), mbr.size());
  if (r.U16(510) != 0xAA55) return;
  for (int i = 0; i < 4; ++i) {
    const size_t e = 446 + 16 * static_cast<size_t>(i);
    if (!IsExtendedType(r.U8(e + 4))) continue;
    const uint64_t extStart = r.U32(e + 8);
    uint64_t ebr = extStart;
    for (int n = 0; n < kMaxExtendedBoots && ebr != 0; ++n) {
      std::vector<uint8_t> sector;
      m.Copy(ebr * 512, 512, &sector);
      ByteReader s(sector.data(), sector.size());
      if (s.U16(510) != 0xAA55) break;
      const uint64_t next = s.U32(446 + 16 + 8);
      if (!IsExtendedType(s.U8(446 + 16 + 4)) || next == 0) break;
      ebr = extStart + next;
    }
  }
}

// Each GPT header (LBA 1 and the last sector) says where its entry array lies.
void CopyGptEntries(ProbeMirror& m) {
  const uint64_t last = m.size() / 512 - 1;
  for (uint64_t lba : {uint64_t(1), last}) {
    std::vector<uint8_t> h;
    m.Copy(lba * 512, 512, &h);
    ByteReader r(h.data(), h.size());
    if (h.size() < 92 || std::string(reinterpret_cast<const char*>(h.data()), 8) != "EFI PART")
      continue;
    const uint64_t entries = r.U64(72);
    const uint64_t bytes = uint64_t(r.U32(80)) * r.U32(84);
    if (entries < m.size() / 512) m.Copy(entries * 512, std::min(bytes, kMaxCopy));
  }
}

// The structures beyond a volume's head that the probes read for its type and label.
void CopyFileSystemExtras(ProbeMirror& m) {
  std::vector<uint8_t> boot;
  m.Copy(0, 512, &boot);
  ByteReader b(boot.data(), boot.size());
  if (boot.size() < 512) return;
  const std::string oem(reinterpret_cast<const char*>(boot.data()) + 3, 8);
  const uint32_t bytesPerSector = b.U16(11);
  const uint32_t sectorsPerCluster = b.U8(13);
  if (oem == "NTFS    ") {
    const uint64_t cluster = uint64_t(bytesPerSector) * sectorsPerCluster;
    const int8_t raw = static_cast<int8_t>(b.U8(64));
    const uint64_t record = raw > 0 ? raw * cluster : raw > -31 ? uint64_t(1) << -raw : 0;
    const uint64_t mft = b.U64(48);
    if (cluster && record && record <= 65536 && mft < m.size() / cluster)
      m.Copy(mft * cluster, 4 * record);
    return;
  }
  if (oem == "EXFAT   ") {
    const uint32_t sectorShift = b.U8(108), clusterShift = b.U8(109);
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return;
    const uint64_t heap = uint64_t(b.U32(88)) << sectorShift;
    const uint64_t root = b.U32(96);
    if (root >= 2)
      m.Copy(heap + ((root - 2) << (sectorShift + clusterShift)),
             uint64_t(1) << (sectorShift + clusterShift));
    return;
  }
  if (bytesPerSector < 512 || bytesPerSector > 4096 || sectorsPerCluster == 0 ||
      b.U16(510) != 0xAA55)
    return;
  const uint64_t reserved = b.U16(14), fats = b.U8(16);
  const uint64_t fat16Size = b.U16(22);
  if (fat16Size != 0) {  // FAT12/16: the fixed root folder follows the tables
    m.Copy((reserved + fats * fat16Size) * bytesPerSector, uint64_t(b.U16(17)) * 32);
    return;
  }
  const uint64_t root = b.U32(44);
  const uint64_t firstData = reserved + fats * uint64_t(b.U32(36));
  if (root >= 2)
    m.Copy((firstData + (root - 2) * sectorsPerCluster) * bytesPerSector,
           uint64_t(sectorsPerCluster) * bytesPerSector);
}

FsProbe ProbeWindow(SectorSource& src, uint64_t offset, uint64_t length,
                    const CodePageSet& codePages) {
  if (offset > src.Size()) return {};
  if (length == 0 || length > src.Size() - offset) length = src.Size() - offset;
  ProbeMirror m(src, offset, length);
  if (m.fd() < 0) return {};
  m.CopyHeadAndTail();
  CopyFileSystemExtras(m);
  return ProbeFsWithBlkid(m.fd(), 0, 0, codePages);
}

// The volumes of the disk that src reads, with the probe of each in *probes.
std::vector<DriveRecord> ExpandVolumes(SectorSource& src, const DriveRecord& disk,
                                       const CodePageSet& codePages, std::vector<FsProbe>* probes) {
  DriveRecord whole = disk;
  std::vector<DriveRecord> out;
  {
    ProbeMirror m(src, 0, src.Size());
    if (m.fd() >= 0) {
      std::vector<uint8_t> mbr;
      m.CopyHeadAndTail();
      m.Copy(0, 512, &mbr);
      CopyExtendedBootRecords(m, mbr);
      CopyGptEntries(m);
      for (const ImagePartition& p : ListImagePartitions(m.fd(), m.size())) {
        DriveRecord r = whole;
        r.name += "#" + std::to_string(p.number);
        r.offset = p.offset;
        r.length = p.length;
        out.push_back(std::move(r));
      }
    }
  }
  for (DriveRecord& r : out) {
    probes->push_back(ProbeWindow(src, r.offset, r.length, codePages));
    r.report = probes->back().report;
  }
  if (out.empty()) {
    probes->push_back(ProbeWindow(src, 0, 0, codePages));
    whole.report = probes->back().report;
    out.push_back(std::move(whole));
  }
  return out;
}

// What the files of a container look like now; empty when one cannot be looked at.
std::string FilesSignature(const DriveRecord& d) {
  std::string sig =
      std::to_string(d.imageKind) + "|" + std::to_string(d.offset) + "|" + std::to_string(d.length);
  for (const std::string& f : d.imageFiles) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) return {};
    sig += "|" + f + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  }
  return sig;
}

constexpr size_t kMaxKeptProbes = 64;

}  // namespace

bool ContainerProbeCache::Find(const DriveRecord& d, FsProbe* out) const {
  const std::string sig = FilesSignature(d);
  if (sig.empty()) return false;
  std::lock_guard lock(mutex_);
  auto it = probes_.find(sig);
  if (it == probes_.end()) return false;
  *out = it->second;
  return true;
}

void ContainerProbeCache::Keep(const DriveRecord& d, const FsProbe& p) {
  const std::string sig = FilesSignature(d);
  if (sig.empty()) return;
  std::lock_guard lock(mutex_);
  if (probes_.size() >= kMaxKeptProbes) probes_.clear();
  probes_[sig] = p;
}

std::vector<DriveRecord> ExpandContainerFile(const std::string& path, ImageKind kind, int* err,
                                             ImageError* why, const CodePageSet& codePages,
                                             ContainerProbeCache& kept) {
  ImageError e;
  std::vector<std::string> files;
  std::unique_ptr<SectorSource> src = OpenImageSource(path, kind, &files, &e);
  if (src && src->Size() < 512) e = {ImageProblem::kTooShort, path, {}, 0};
  if (!src || e.problem != ImageProblem::kNone) {
    if (err) *err = e.problem == ImageProblem::kTooShort ? EINVAL : e.sysErrno ? e.sysErrno : EIO;
    if (why) *why = e;
    return {};
  }
  DriveRecord whole;
  whole.node = files.front();
  whole.name = ImageBaseName(files.front());
  whole.isImage = true;
  whole.driveType = kDriveFixed;
  whole.imageKind = static_cast<int>(kind);
  whole.imageFiles = files;
  std::vector<FsProbe> probes;
  std::vector<DriveRecord> out = ExpandVolumes(*src, whole, codePages, &probes);
  // The drives are probed again as soon as they are listed: this probe serves that
  // one without opening the container a second time.
  for (size_t i = 0; i < out.size(); ++i) kept.Keep(out[i], probes[i]);
  return out;
}

std::vector<DriveRecord> ExpandSourceVolumes(SectorSource& src, const DriveRecord& disk,
                                             const CodePageSet& codePages) {
  std::vector<FsProbe> probes;
  return ExpandVolumes(src, disk, codePages, &probes);
}

std::unique_ptr<SectorSource> OpenContainerDrive(const DriveRecord& d, int* err, ImageError* why) {
  ImageError e;
  std::unique_ptr<SectorSource> src =
      OpenImageSource(d.node, static_cast<ImageKind>(d.imageKind), nullptr, &e);
  if (!src) {
    if (err) *err = e.sysErrno ? e.sysErrno : EIO;
    if (why) *why = e;
    return nullptr;
  }
  auto window = MakeWindowSource(std::move(src), d.offset, d.length);
  if (!window && err) *err = EINVAL;
  return window;
}

FsProbe ProbeContainerVolume(const DriveRecord& d, const CodePageSet& codePages,
                             ContainerProbeCache& kept) {
  FsProbe p;
  if (kept.Find(d, &p)) return p;
  std::unique_ptr<SectorSource> src =
      OpenImageSource(d.node, static_cast<ImageKind>(d.imageKind), nullptr, nullptr);
  if (!src) return {};
  p = ProbeWindow(*src, d.offset, d.length, codePages);
  kept.Keep(d, p);
  return p;
}

}  // namespace tvo
