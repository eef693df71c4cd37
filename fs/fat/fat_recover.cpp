#include "fs/fat/fat_recover.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fs/fat/fat_io.h"
#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_table.h"
#include "io/byte_reader.h"
#include "os/output_files.h"
#include "scan/volume_scan.h"

namespace tvo {

using enum RecoverBase;

namespace {

// A FAT folder holds at most 65536 entries of 32 bytes; a TEMP chain that measures
// more than that is no folder, and its buffer is not allocated.
constexpr uint64_t kMaxFolderBytes = 65536ull * 32;

int ReadVolume(VolumeScan& scan, const VolumeInfo& v, uint64_t sector, uint32_t count,
               std::vector<uint8_t>& buf) {
  return ReadVolumeSectors(scan, v, sector, count, buf.data(), buf.size());
}

bool ClusterInVolume(uint32_t cluster, const VolumeInfo& v) {
  return cluster >= 2 && cluster <= v.clusterLimit - 1 && v.clusterLimit >= 3;
}

// Looks through the TEMP folder's entries for the live file whose start cluster is
// the deleted file's: skips free and deleted slots, folders and long-name pieces.
bool FindRestoreCopy(const std::vector<uint8_t>& folder, uint32_t cluster, const VolumeInfo& v) {
  const ByteReader all(folder.data(), folder.size());
  for (size_t off = 0; all.Has(off, 32); off += 32) {
    const ByteReader entry = all.Sub(off, 32);
    const uint8_t first = entry.U8(0);
    const uint8_t attr = entry.U8(11);
    if (first == 0x00 || first == 0xE5 || (attr & 0x10) || attr == 0x0F) continue;
    if (FirstCluster(entry.data(), v) == cluster) return true;
  }
  return false;
}

}  // namespace

uint32_t SectorToCluster(uint64_t sector, const VolumeInfo& v) {
  if (v.sectorsPerCluster == 0) return 0;
  return static_cast<uint32_t>((sector - v.firstDataSector) / v.sectorsPerCluster + 2);
}

std::optional<RecoverBase> PrepareFatRecovery(VolumeScan& scan, const FoundEntry& e,
                                              const VolumeInfo& v, bool* restoreCopy) {
  scan.m_bRestoreMatch = 0;
  *restoreCopy = false;
  // FAT cluster numbers have 32 bits; a record with more is none of this volume's.
  if (e.startCluster >> 32) return kSpaceAllocated;
  const uint32_t cluster = static_cast<uint32_t>(e.startCluster);
  const uint32_t size = static_cast<uint32_t>(e.fileSize);
  if (!IsStartClusterUsable(scan, cluster, size, v)) return kSpaceAllocated;

  const uint32_t masked = cluster & v.entryMask;
  if (masked != 0 && GetFatEntry(scan, masked, v) != 0 && scan.m_bRestoreTempListed) {
    const RestoreTempList& list = scan.m_restoreTempList;
    for (int64_t i = 0; i < list.GetSize(); ++i) {
      if (list.GetAt(i).startCluster == cluster) {
        scan.m_bRestoreMatch = 1;
        *restoreCopy = true;
        return std::nullopt;
      }
    }
    return kSpaceAllocated;
  }
  return std::nullopt;
}

RecoverBase CopyRestoreChain(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd) {
  const uint64_t bytesPerCluster = static_cast<uint64_t>(v.bytesPerSector) * v.sectorsPerCluster;
  if (bytesPerCluster == 0) return kSpaceAllocated;

  // Only the low 16 bits of a chain length count.
  const uint64_t tempClusters = ChainLength(scan, scan.m_nRestoreTempCluster, v) & 0xFFFF;
  const uint64_t folderBytes = tempClusters * bytesPerCluster;
  if (folderBytes == 0 || folderBytes > std::max(kMaxFolderBytes, bytesPerCluster))
    return kSpaceAllocated;
  std::vector<uint8_t> folder(folderBytes, 0);
  if (!ReadChain(scan, scan.m_nRestoreTempCluster, folder.data(), folder.size()))
    return kSpaceAllocated;

  const uint32_t cluster = static_cast<uint32_t>(e.startCluster);
  if ((e.startCluster >> 32) || !FindRestoreCopy(folder, cluster, v)) return kSpaceAllocated;

  std::vector<uint8_t> buf(bytesPerCluster, 0);
  const uint64_t size = static_cast<uint32_t>(e.fileSize);
  uint32_t c = cluster;
  uint64_t counted = 0;
  uint64_t written = 0;
  if (size > bytesPerCluster) {
    do {
      // The chain of a live file ends before its size only on a damaged table; a
      // chain that leaves the volume or runs longer than the source has clusters
      // (a loop; clusterLimit may claim far more than the source holds) is not
      // followed further.
      if (!ClusterInVolume(c, v) || counted >= ClusterLimitOnSource(scan, v)) return kReadError;
      if (ReadVolume(scan, v, ClusterFirstSector(c, v), v.sectorsPerCluster, buf) < 0)
        return kReadError;
      if (!WriteAll(fd, buf.data(), bytesPerCluster)) return kShortWrite;
      written += bytesPerCluster;
      c = NextCluster(scan, c, v);
      ++counted;
    } while (written < size - bytesPerCluster);
  }
  if (size != 0) {
    if (!ClusterInVolume(c, v)) return kReadError;
    if (ReadVolume(scan, v, ClusterFirstSector(c, v), v.sectorsPerCluster, buf) < 0)
      return kReadError;
    if (!WriteAll(fd, buf.data(), size - counted * bytesPerCluster)) return kShortWrite;
  }
  return kRecovered;
}

namespace {

// The sector position of the free-cluster copy and its search for the next free
// sector.
class FreeSectorWalk {
 public:
  FreeSectorWalk(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v)
      : scan_(scan), v_(v), start_(e.startSector), p_(e.startSector) {}

  // Moves p to the next sector of a free cluster. Nothing, or kFragmented when the
  // search passes the end of the volume a second time or comes back to the file's
  // first sector.
  std::optional<RecoverBase> FindNextFree() {
    for (;;) {
      if (p_ >= v_.totalSectors) {
        if (wrapped_) return kFragmented;
        p_ = v_.firstDataSector;
        wrapped_ = true;
      }
      if (GetFatEntry(scan_, SectorToCluster(p_, v_), v_) != 0) {
        p_ += v_.sectorsPerCluster;
        continue;
      }
      if (wrapped_ && p_ >= start_) return kFragmented;
      return std::nullopt;
    }
  }

  // How many sectors from p on the search would pass one by one without asking the
  // table again: the rest of p's cluster, short of the volume's end and, after the
  // wrap, of the file's first sector.
  uint64_t FreeRun() const {
    uint64_t n = 1;
    if (p_ >= v_.firstDataSector && v_.sectorsPerCluster > 0)
      n = v_.sectorsPerCluster - (p_ - v_.firstDataSector) % v_.sectorsPerCluster;
    n = std::min<uint64_t>(n, v_.totalSectors - p_);
    if (wrapped_) n = std::min<uint64_t>(n, start_ - p_);
    return std::max<uint64_t>(n, 1);
  }

  uint64_t Position() const { return p_; }
  void Advance(uint64_t n) { p_ += n; }

 private:
  VolumeScan& scan_;
  const VolumeInfo& v_;
  const uint64_t start_;
  uint64_t p_;
  bool wrapped_ = false;
};

// Reads count sectors at sector into buf and writes them whole. A run that cannot
// be read at once is read sector by sector, so that the sectors before a bad one
// still reach the file, as with one read per sector.
std::optional<RecoverBase> CopySectors(VolumeScan& scan, const VolumeInfo& v, uint64_t sector,
                                       uint64_t count, std::vector<uint8_t>& buf, int fd) {
  const size_t bps = v.bytesPerSector;
  if (ReadVolume(scan, v, sector, static_cast<uint32_t>(count), buf) == 0) {
    if (WriteAll(fd, buf.data(), count * bps)) return std::nullopt;
    return kShortWrite;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (ReadVolume(scan, v, sector + i, 1, buf) < 0) return kReadError;
    if (!WriteAll(fd, buf.data(), bps)) return kShortWrite;
  }
  return std::nullopt;
}

}  // namespace

RecoverBase CopyFreeClusters(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd) {
  const uint64_t bps = v.bytesPerSector;
  if (bps == 0 || v.sectorsPerCluster == 0) return kReadError;
  const uint64_t size = static_cast<uint32_t>(e.fileSize);
  std::vector<uint8_t> buf(bps * v.sectorsPerCluster, 0);
  FreeSectorWalk walk(scan, e, v);
  uint64_t k = 0;  // sectors written

  if (size > bps) {
    do {
      if (const auto r = walk.FindNextFree()) return *r;
      // Sectors the loop still takes whole: it goes on while k * bps < size - bps.
      const uint64_t wanted = (size - bps - k * bps + bps - 1) / bps;
      const uint64_t n = std::min({walk.FreeRun(), wanted, uint64_t{v.sectorsPerCluster}});
      if (const auto r = CopySectors(scan, v, walk.Position(), n, buf, fd)) return *r;
      k += n;
      walk.Advance(n);
    } while (k * bps < size - bps);
  }
  if (size != 0) {
    if (const auto r = walk.FindNextFree()) return *r;
    if (ReadVolume(scan, v, walk.Position(), 1, buf) < 0) return kReadError;
    if (!WriteAll(fd, buf.data(), size - k * bps)) return kShortWrite;
  }
  return kRecovered;
}

}  // namespace tvo
