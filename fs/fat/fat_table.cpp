#include "fs/fat/fat_table.h"

#include <cstring>
#include <mutex>

#include "fs/fat/dir_entry_layout.h"
#include "fs/fat/walk_table.h"
#include "io/byte_reader.h"

namespace tvo {

uint32_t NextCluster(FatVolume& volume, uint32_t cluster) {
  if (!InsideVolume(cluster, volume.Geometry())) return 0;
  return volume.Entry(cluster);
}

uint32_t ChainLength(FatVolume& volume, uint32_t cluster) {
  const FatGeometry& g = volume.Geometry();
  uint32_t c = cluster & g.entryMask;
  if (!InsideVolume(c, g)) return 0;
  // A chain that comes back to a cluster it passed is broken like one that leaves
  // the volume: 0. Brent's cycle test finds the loop within about twice its length.
  uint32_t tortoise = c, power = 1, lambda = 0, count = 0;
  for (;;) {
    c = volume.Entry(c) & g.entryMask;
    ++count;
    if (c >= g.endOfChainMin || c == 0) return count;
    if (c > g.clusterLimit - 1) return 0;
    ++lambda;
    if (c == tortoise) return 0;
    if (lambda == power) {
      tortoise = c;
      power <<= 1;
      lambda = 0;
    }
    if (count >= g.clusterLimit) return 0;
  }
}

bool ReadChain(FatVolume& volume, uint32_t cluster, uint8_t* buffer, size_t bufferSize) {
  const FatGeometry& g = volume.Geometry();
  uint32_t c = cluster & g.entryMask;
  uint64_t sector = ClusterFirstSector(c, g);
  const uint32_t n = ChainLength(volume, cluster);
  uint64_t k = 0;
  while ((c & g.entryMask) >= g.minCluster && (c & g.entryMask) <= g.maxCluster) {
    if (k + 1 > n) return false;
    const uint64_t off = k * g.bytesPerCluster;
    if (off > bufferSize || bufferSize - off < g.bytesPerCluster) return false;
    if (volume.ReadSectors(sector, g.sectorsPerCluster, buffer + off, bufferSize - off) != 0)
      return false;
    c = NextCluster(volume, c);
    sector = ClusterFirstSector(c, g);
    ++k;
  }
  return true;
}

bool IsStartClusterFree(FatVolume& volume, uint32_t cluster, uint32_t flag) {
  const FatGeometry& g = volume.Geometry();
  const uint32_t m = cluster & g.entryMask;
  if (!InsideVolume(m, g)) return false;
  if (m == 0) return flag == 0;
  if (m == 1) return false;
  return volume.Entry(m) == 0;
}

namespace {

// The start-cluster test with the system-restore exception; tail, when given, must
// also equal the record's directory-entry bytes 14..31.
StartClusterUse UseOf(FatVolume& volume, const RestoreList& restore, uint32_t cluster,
                      uint32_t size, const uint8_t* tail) {
  const FatGeometry& g = volume.Geometry();
  const uint32_t m = cluster & g.entryMask;
  if (!InsideVolume(m, g)) return StartClusterUse::kRefused;
  if (m == 0) return size == 0 ? StartClusterUse::kFree : StartClusterUse::kRefused;
  if (m == 1) return StartClusterUse::kRefused;
  if (volume.Entry(m) == 0) return StartClusterUse::kFree;
  if (!restore.listed) return StartClusterUse::kRefused;
  for (const RestoreTempEntry& r : restore.entries) {
    if (r.startCluster != m) continue;
    if (tail && std::memcmp(r.entryTail, tail, fatdir::kTailLength) != 0) continue;
    return StartClusterUse::kRestoreCopy;
  }
  return StartClusterUse::kRefused;
}

// True when Entry answers 0 for each of the count clusters from first on, with the
// same lookups in the same order (and so the same read errors counted), but without
// taking the table cache once per cluster: a large deleted file asks about a
// million clusters.
bool ClustersFree(FatVolume& volume, uint32_t first, uint64_t count) {
  const FatGeometry& g = volume.Geometry();
  if (g.IsFat1216()) {
    if (volume.TableGivenUp()) return true;
    FatEntryReader entries(volume);
    for (uint64_t i = 0; i < count; ++i)
      if (entries.Get(static_cast<uint32_t>(first + i)) != 0) return false;
    return true;
  }
  if (!g.IsFat32() || g.bytesPerSector == 0) return true;
  std::unique_lock lock(volume.CacheMutex());
  const uint8_t* sector = nullptr;
  uint64_t held = UINT64_MAX;
  for (uint64_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint32_t>(first + i);
    if (!InsideVolume(c & g.entryMask, g)) continue;
    if (volume.TableGivenUp()) return true;
    const uint64_t byteOffset = static_cast<uint64_t>(c & 0x0FFFFFFF) * 4;
    const uint64_t sectorIndex = byteOffset / g.bytesPerSector;
    if (sectorIndex != held) {
      sector = volume.TableSector(static_cast<uint32_t>(sectorIndex), lock);
      if (!sector) {
        volume.NoteFailedLookup();
        volume.CountReadError();
        held = UINT64_MAX;
        continue;
      }
      held = sectorIndex;
    }
    const auto within = static_cast<size_t>(byteOffset % g.bytesPerSector);
    if ((ByteReader(sector, g.bytesPerSector).U32(within) & 0x0FFFFFFF) != 0) return false;
  }
  return true;
}

}  // namespace

StartClusterUse StartClusterUseOf(FatVolume& volume, const RestoreList& restore, uint32_t cluster,
                                  uint32_t size) {
  return UseOf(volume, restore, cluster, size, nullptr);
}

StartClusterUse EntryStartClusterUse(FatVolume& volume, const RestoreList& restore,
                                     uint32_t cluster, uint32_t size, const uint8_t* dirEntry) {
  if (!dirEntry) return StartClusterUse::kRefused;
  return UseOf(volume, restore, cluster, size, dirEntry + fatdir::kTail);
}

bool ConditionFair(FatVolume& volume, uint32_t cluster, uint32_t size) {
  const FatGeometry& g = volume.Geometry();
  if (!GeometryUsable(g)) return true;
  const uint64_t clusterBytes = static_cast<uint64_t>(g.bytesPerSector) * g.sectorsPerCluster;
  const double d = static_cast<double>(size) / static_cast<double>(clusterBytes);
  const uint32_t c = cluster & g.entryMask;
  // Clusters past the end of the source hold nothing: a file that needs them is not
  // in fair condition, and a boot sector claiming 4G sectors does not make this
  // look at millions of clusters per entry.
  if (static_cast<double>(c) + d >= static_cast<double>(volume.ClusterLimitOnSource())) return true;
  // The clusters the file would need in one piece: ceil(size / cluster bytes).
  const uint64_t count = (static_cast<uint64_t>(size) + clusterBytes - 1) / clusterBytes;
  return !ClustersFree(volume, c, count);
}

bool NotInAncestry(FatVolume& volume, const WalkTable& table, uint32_t cluster,
                   int64_t folderIndex) {
  const FatGeometry& g = volume.Geometry();
  const uint32_t c = cluster & g.entryMask;
  if (!InsideVolume(c, g)) return false;
  if (folderIndex == 0) return true;
  if (folderIndex > 0 && folderIndex < table.Size() &&
      (static_cast<uint32_t>(table.At(folderIndex).startCluster) & g.entryMask) == c)
    return false;
  if (g.IsFat32()) {
    const uint32_t n = ChainLength(volume, g.rootCluster);
    uint32_t x = g.rootCluster;
    for (uint32_t i = 0; i < n; ++i) {
      if ((x & g.entryMask) == c) return false;
      x = NextCluster(volume, x);
    }
  }
  int64_t p = folderIndex;
  for (;;) {
    p = table.ParentIndex(p);
    if (p == 0) return true;
    const uint32_t s = static_cast<uint32_t>(table.At(p).startCluster) & g.entryMask;
    if (s == c) return false;
    const uint32_t n = ChainLength(volume, s);
    uint32_t x = s;
    for (uint32_t j = 2; j <= n; ++j) {
      x = NextCluster(volume, x);
      if ((x & g.entryMask) == c) return false;
    }
  }
}

}  // namespace tvo
