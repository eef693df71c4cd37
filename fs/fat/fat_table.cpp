#include "fs/fat/fat_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "fs/fat/dir_entry_layout.h"
#include "fs/fat/fat_io.h"
#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/walk_table.h"
#include "io/byte_reader.h"
#include "os/drives.h"
#include "volume/sector_io.h"

namespace tvo {

namespace {

// Asked for every lookup of the table, which the second scan makes a few times per
// cluster: the name is told by its length and last two characters after "FAT".
bool IsFatKind(const std::string& name, char a, char b) {
  return name.size() == 5 && name[3] == a && name[4] == b && name[0] == 'F' && name[1] == 'A' &&
         name[2] == 'T';
}
bool IsFat32(const std::string& name) { return IsFatKind(name, '3', '2'); }
bool IsFat32(const VolumeInfo& v) { return IsFat32(v.fsName); }
bool IsFat1216(const VolumeInfo& v) {
  return IsFatKind(v.fsName, '1', '6') || IsFatKind(v.fsName, '1', '2');
}

// A cluster number is inside the volume when it is at most clusterLimit - 1.
bool InsideVolume(uint32_t c, const VolumeInfo& v) {
  return v.clusterLimit != 0 && c <= v.clusterLimit - 1;
}

int ReadVolumeSectorsFrom(SectorSource* h, const VolumeInfo& v, uint64_t sector, uint32_t count,
                          uint8_t* buf, size_t bufSize) {
  if (!h || !buf || v.bytesPerSector == 0) return -1;
  const uint64_t bytes = static_cast<uint64_t>(count) * v.bytesPerSector;
  if (bytes > bufSize) return -1;
  if (count == 0) return 0;
  if (h->SectorSize() == v.bytesPerSector && count <= 0xFFFF)
    return ReadSectors(h, sector, static_cast<uint16_t>(count), buf);
  // The handle counts in sectors of another size: address the volume's own sectors.
  if (sector > UINT64_MAX / v.bytesPerSector) return -1;
  return h->ReadAt(sector * v.bytesPerSector, buf, static_cast<size_t>(bytes)) ? 0 : -1;
}

// --- the FAT32 table cache
//
// A chunk that cannot be read whole falls back to the single sector, so a lookup
// fails exactly when its own sector cannot be read, and the read-error rule keeps
// counting what it counted before.
using TableCache = FatTableCache;
constexpr uint32_t kChunkBytes = FatTableCache::kChunkBytes;
constexpr size_t kChunkSlots = FatTableCache::kChunkSlots;

uint64_t TableStartSector(const VolumeInfo& v) {
  return v.fatMirrored ? v.firstFatSector : v.activeFatSector;
}

// The table sector sectorIndex; the cache's mutex must be held. Null when it cannot
// be read. The pointer is valid until the next call.
const uint8_t* CachedTableSector(VolumeScan& scan, TableCache& tc, const VolumeInfo& v,
                                 uint32_t sectorIndex) {
  const std::shared_ptr<SectorSource>& hv = scan.source;
  if (!hv || v.bytesPerSector == 0) return nullptr;
  const uint64_t tableStart = TableStartSector(v);
  if (tc.raw != hv.get() || tc.owner.expired() || tc.tableStart != tableStart ||
      tc.bytesPerSector != v.bytesPerSector) {
    tc.Clear();
    tc.owner = hv;
    tc.raw = hv.get();
    tc.tableStart = tableStart;
    tc.bytesPerSector = v.bytesPerSector;
  }
  const uint32_t bps = v.bytesPerSector;
  const uint32_t perChunk = std::max<uint32_t>(1, kChunkBytes / bps);
  const int64_t chunk = sectorIndex / perChunk;
  const uint32_t first = static_cast<uint32_t>(chunk) * perChunk;
  TableCache::Slot& slot = tc.slots[static_cast<size_t>(chunk) % kChunkSlots];
  if (slot.chunk == chunk && sectorIndex - first < slot.sectors)
    return slot.data.data() + static_cast<size_t>(sectorIndex - first) * bps;

  // Read no further than the sector that holds the last cluster's value.
  const uint64_t lastSector =
      v.clusterLimit ? static_cast<uint64_t>(v.clusterLimit - 1) * 4 / bps : 0;
  uint64_t count = perChunk;
  if (first + count - 1 > lastSector) count = lastSector >= first ? lastSector - first + 1 : 0;
  if (sectorIndex - first >= count) count = sectorIndex - first + 1;
  slot.chunk = -1;
  slot.sectors = 0;
  slot.data.resize(static_cast<size_t>(count) * bps);
  if (ReadVolumeSectorsFrom(hv.get(), v, tableStart + first, static_cast<uint32_t>(count),
                            slot.data.data(), slot.data.size()) == 0) {
    slot.chunk = chunk;
    slot.sectors = static_cast<uint32_t>(count);
    return slot.data.data() + static_cast<size_t>(sectorIndex - first) * bps;
  }
  // The chunk is not readable whole: the single sector decides, as an uncached read.
  if (scan.m_sectorBuffer.size() < bps) scan.SizeSectorBuffer(bps);
  if (ReadVolumeSectorsFrom(hv.get(), v, tableStart + sectorIndex, 1, scan.m_sectorBuffer.data(),
                            scan.m_sectorBuffer.size()) == 0)
    return scan.m_sectorBuffer.data();
  return nullptr;
}

// Number of entries a FAT12/FAT16 copy holds: one per cluster number below
// clusterLimit, and never more than the mask can address.
size_t CopyEntries(const VolumeInfo& v) {
  const uint64_t byMask = static_cast<uint64_t>(v.entryMask) + 1;
  return static_cast<size_t>(std::min<uint64_t>(v.clusterLimit, byMask));
}

}  // namespace

int ReadVolumeSectors(VolumeScan& scan, const VolumeInfo& v, uint64_t sector, uint32_t count,
                      uint8_t* buf, size_t bufSize) {
  return ReadVolumeSectorsFrom(scan.Source(), v, sector, count, buf, bufSize);
}

namespace {

constexpr uint32_t kProbeWindowBytes = 512 * 1024;

}  // namespace

FatScanState& FatState(VolumeScan& scan) {
  FatScanState& state = EngineStateOf<FatScanState>(scan);
  if (!state.table) state.table = std::make_unique<ScanWalkTable>(scan.Entries());
  return state;
}

ClusterReadStats& SecondScanReads(VolumeScan& scan) { return FatState(scan).secondScanReads; }

void ResetProbeWindow(VolumeScan& scan) {
  FatProbeWindow& w = FatState(scan).probeWindow;
  std::lock_guard lock(w.mutex);
  w.owner.reset();
  w.raw = nullptr;
  w.count = 0;
  std::vector<uint8_t>().swap(w.data);
}

int ReadProbeSectors(VolumeScan& scan, const VolumeInfo& v, uint64_t sector, uint32_t count,
                     uint8_t* buf, size_t bufSize) {
  FatScanState& state = FatState(scan);
  const std::shared_ptr<SectorSource>& hv = scan.source;
  const uint32_t bps = v.bytesPerSector;
  const uint64_t bytes = static_cast<uint64_t>(count) * bps;
  if (!hv || !buf || bps == 0 || bytes > bufSize || v.clusterLimit < 3) return -1;
  FatProbeWindow& w = state.probeWindow;
  std::lock_guard lock(w.mutex);
  if (w.raw != hv.get() || w.owner.expired() || w.bytesPerSector != bps) {
    w.owner = hv;
    w.raw = hv.get();
    w.bytesPerSector = bps;
    w.count = 0;
  }
  if (sector >= w.first && sector - w.first + count <= w.count) {
    std::memcpy(buf, w.data.data() + (sector - w.first) * bps, static_cast<size_t>(bytes));
    return 0;
  }
  // Read ahead from this sector, never past the last cluster of the volume.
  const uint64_t end = ClusterFirstSector(v.clusterLimit - 1, v) + v.sectorsPerCluster;
  uint64_t n = std::max<uint64_t>(1, kProbeWindowBytes / bps);
  if (sector < end) n = std::min(n, end - sector);
  ClusterReadStats& stats = state.secondScanReads;
  if (n >= count) {
    w.data.resize(static_cast<size_t>(n) * bps);
    ++stats.requests;
    stats.bytesRead += n * bps;
    if (ReadVolumeSectorsFrom(hv.get(), v, sector, static_cast<uint32_t>(n), w.data.data(),
                              w.data.size()) == 0) {
      w.first = sector;
      w.count = n;
      std::memcpy(buf, w.data.data(), static_cast<size_t>(bytes));
      return 0;
    }
    w.count = 0;
  }
  ++stats.requests;
  stats.bytesRead += bytes;
  return ReadVolumeSectorsFrom(hv.get(), v, sector, count, buf, bufSize);
}

uint64_t ClusterFirstSector(uint32_t c, const VolumeInfo& v) {
  return static_cast<uint64_t>(static_cast<int64_t>(c) - 2) * v.sectorsPerCluster +
         v.firstDataSector;
}

uint32_t ClusterLimitOnSource(const VolumeScan& scan, const VolumeInfo& v) {
  const SectorSource* h = scan.Source();
  if (!h || !GeometryUsable(v)) return v.clusterLimit;
  const uint64_t sectors = h->Size() / v.bytesPerSector;
  if (sectors <= v.firstDataSector) return std::min<uint32_t>(v.clusterLimit, 2);
  const uint64_t clusters =
      (sectors - v.firstDataSector + v.sectorsPerCluster - 1) / v.sectorsPerCluster;
  return static_cast<uint32_t>(std::min<uint64_t>(v.clusterLimit, clusters + 2));
}

void ResetFatTableCache(VolumeScan& scan) {
  TableCache& tc = FatState(scan).tableCache;
  std::lock_guard lock(tc.mutex);
  tc.Clear();
}

bool ReadFatTableSector(VolumeScan& scan, uint32_t sectorIndex, const VolumeInfo& v, uint8_t* out) {
  TableCache& tc = FatState(scan).tableCache;
  std::lock_guard lock(tc.mutex);
  const uint8_t* p = CachedTableSector(scan, tc, v, sectorIndex);
  if (!p) return false;
  std::memcpy(out, p, v.bytesPerSector);
  return true;
}

bool AllocateFatCopy(VolumeScan& scan, const VolumeInfo& v) {
  if (!IsFatName(v.fsName)) return false;
  auto copy = std::make_unique<FatCopy>();
  copy->kind = v.fsName;
  // Sized by clusterLimit, not by the table the boot sector claims: a lookup never
  // indexes past the copy, and clusters the table does not describe read as free.
  if (IsFat1216(v)) copy->values.assign(CopyEntries(v), 0);
  scan.m_pFatCopy = std::move(copy);
  return true;
}

void UnpackFat12(const uint8_t* packed, size_t length, uint16_t* out) {
  if (!packed || !out) return;
  for (size_t off = 0; length >= 3 && off <= length - 3; off += 3) {
    const uint8_t b0 = packed[off], b1 = packed[off + 1], b2 = packed[off + 2];
    *out++ = static_cast<uint16_t>(b0 | (b1 & 0x0F) << 8);
    *out++ = static_cast<uint16_t>((b1 >> 4) | b2 << 4);
  }
}

int LoadFatCopy(VolumeScan& scan, int tableNumber, const VolumeInfo& v) {
  ResetProbeWindow(scan);
  int err = 0;
  std::unique_ptr<SectorSource> h = scan.Drives().OpenDrive(v.driveLetter, &err);
  if (IsFat32(v)) {
    ResetFatTableCache(scan);
    return 1;
  }
  if (!IsFat1216(v)) return 1;
  if (!scan.m_pFatCopy && !AllocateFatCopy(scan, v)) return 0;
  FatCopy& copy = *scan.m_pFatCopy;
  if (copy.values.size() != CopyEntries(v)) copy.values.assign(CopyEntries(v), 0);
  if (!h || v.bytesPerSector == 0) {
    scan.m_pFatCopy.reset();
    return 0;
  }
  // Only the part of the table that clusterLimit reaches is read: the rest is never
  // looked up, and a boot sector claiming a huge table must not make us allocate it.
  const size_t entries = copy.values.size();
  const uint64_t neededBytes = v.fsName == "FAT16" ? static_cast<uint64_t>(entries) * 2
                                                   : (static_cast<uint64_t>(entries) * 3 + 1) / 2;
  const uint64_t neededSectors = (neededBytes + v.bytesPerSector - 1) / v.bytesPerSector;
  const uint32_t count =
      static_cast<uint32_t>(std::min<uint64_t>(v.sectorsPerFat & 0xFFFF, neededSectors));
  std::vector<uint8_t> packed(static_cast<size_t>(count) * v.bytesPerSector);
  const uint64_t first =
      static_cast<uint64_t>(tableNumber & 0xFF) * v.sectorsPerFat + v.reservedSectors;
  if (ReadVolumeSectorsFrom(h.get(), v, first, count, packed.data(), packed.size()) != 0) {
    scan.m_pFatCopy.reset();
    return 0;
  }
  if (v.fsName == "FAT16") {
    ByteReader r(packed.data(), packed.size());
    const size_t n = std::min(entries, packed.size() / 2);
    for (size_t i = 0; i < n; ++i) copy.values[i] = r.U16(i * 2);
  } else {
    std::vector<uint16_t> unpacked(packed.size() / 3 * 2);
    UnpackFat12(packed.data(), packed.size(), unpacked.data());
    // A last group cut to two bytes still holds its first entry whole; a table that
    // ends there would otherwise read the volume's last cluster as free.
    if (packed.size() % 3 == 2) {
      const size_t at = packed.size() - 2;
      unpacked.push_back(static_cast<uint16_t>(packed[at] | (packed[at + 1] & 0x0F) << 8));
    }
    std::copy_n(unpacked.begin(), std::min(entries, unpacked.size()), copy.values.begin());
  }
  return 1;
}

namespace {

// The table value of a cluster inside the volume, or false when its FAT32 sector
// cannot be read.
bool LookUpFatEntry(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v, uint32_t* value) {
  *value = 0;
  const uint32_t masked = cluster & v.entryMask;
  if (!InsideVolume(masked, v)) return true;
  if (scan.m_nReadErrors >= 3) return true;
  // FAT12 and FAT16 look into the copy, FAT32 into the table; any other name finds 0.
  const std::string& name = v.fsName;
  if (name.size() != 5 || name[0] != 'F' || name[1] != 'A' || name[2] != 'T') return true;
  if (IsFat32(name)) {
    if (v.bytesPerSector == 0) return true;
    const uint64_t byteOffset = static_cast<uint64_t>(cluster & 0x0FFFFFFF) * 4;
    const auto sectorIndex = static_cast<uint32_t>(byteOffset / v.bytesPerSector);
    const auto within = static_cast<size_t>(byteOffset % v.bytesPerSector);
    TableCache& tc = FatState(scan).tableCache;
    std::lock_guard lock(tc.mutex);
    const uint8_t* p = CachedTableSector(scan, tc, v, sectorIndex);
    if (!p) return false;
    *value = ByteReader(p, v.bytesPerSector).U32(within) & 0x0FFFFFFF;
    return true;
  }
  if (name[3] == '1' && (name[4] == '6' || name[4] == '2')) {
    const FatCopy* copy = scan.m_pFatCopy.get();
    if (copy && masked < copy->values.size()) *value = copy->values[masked];
  }
  return true;
}

}  // namespace

uint32_t GetFatEntry(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v) {
  uint32_t value = 0;
  if (!LookUpFatEntry(scan, cluster, v, &value)) ++scan.m_nReadErrors;
  return value;
}

bool PeekFatEntry(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v, uint32_t* value) {
  return LookUpFatEntry(scan, cluster, v, value);
}

FatEntryReader::FatEntryReader(VolumeScan& scan, const VolumeInfo& v)
    : scan_(scan), v_(v), fat32_(IsFat32(v)), fat1216_(IsFat1216(v)) {}

bool FatEntryReader::LookUp(uint32_t cluster, uint32_t* value) {
  // The steps of LookUpFatEntry, in its order.
  *value = 0;
  const uint32_t masked = cluster & v_.entryMask;
  if (!InsideVolume(masked, v_)) return true;
  if (scan_.m_nReadErrors >= 3) return true;
  if (fat32_) {
    const uint32_t bps = v_.bytesPerSector;
    if (bps == 0) return true;
    const uint64_t byteOffset = static_cast<uint64_t>(cluster & 0x0FFFFFFF) * 4;
    const auto sectorIndex = static_cast<uint32_t>(byteOffset / bps);
    if (keptSector_ != sectorIndex) {
      keptSector_ = -1;
      kept_.resize(bps);
      if (!ReadFatTableSector(scan_, sectorIndex, v_, kept_.data())) return false;
      keptSector_ = sectorIndex;
    }
    *value = ByteReader(kept_.data(), bps).U32(static_cast<size_t>(byteOffset % bps)) & 0x0FFFFFFF;
    return true;
  }
  if (fat1216_) {
    const FatCopy* copy = scan_.m_pFatCopy.get();
    if (copy && masked < copy->values.size()) *value = copy->values[masked];
  }
  return true;
}

uint32_t FatEntryReader::Get(uint32_t cluster) {
  uint32_t value = 0;
  if (!LookUp(cluster, &value)) ++scan_.m_nReadErrors;
  return value;
}

bool FatEntryReader::Peek(uint32_t cluster, uint32_t* value) { return LookUp(cluster, value); }

uint32_t NextCluster(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v) {
  if (!InsideVolume(cluster, v)) return 0;
  return GetFatEntry(scan, cluster, v);
}

uint32_t ChainLength(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v) {
  uint32_t c = cluster & v.entryMask;
  if (!InsideVolume(c, v)) return 0;
  // A chain that comes back to a cluster it passed is broken like one that leaves
  // the volume: 0. Brent's cycle test finds the loop within about twice its length.
  uint32_t tortoise = c, power = 1, lambda = 0, count = 0;
  for (;;) {
    c = GetFatEntry(scan, c, v) & v.entryMask;
    ++count;
    if (c >= v.endOfChainMin || c == 0) return count;
    if (c > v.clusterLimit - 1) return 0;
    ++lambda;
    if (c == tortoise) return 0;
    if (lambda == power) {
      tortoise = c;
      power <<= 1;
      lambda = 0;
    }
    if (count >= v.clusterLimit) return 0;
  }
}

bool IsStartClusterFree(VolumeScan& scan, uint32_t cluster, uint32_t flag, const VolumeInfo& v) {
  const uint32_t m = cluster & v.entryMask;
  if (!InsideVolume(m, v)) return false;
  if (m == 0) return flag == 0;
  if (m == 1) return false;
  return GetFatEntry(scan, m, v) == 0;
}

namespace {

// The start-cluster test with the system-restore exception; tail, when given, must
// also equal the record's directory-entry bytes 14..31.
bool StartClusterUsable(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v,
                        const uint8_t* tail) {
  const uint32_t m = cluster & v.entryMask;
  if (!InsideVolume(m, v)) return false;
  if (m == 0) return size == 0;
  if (m == 1) return false;
  if (GetFatEntry(scan, m, v) == 0) return true;
  if (!scan.m_bRestoreTempListed) return false;
  const RestoreTempList& list = scan.m_restoreTempList;
  for (int64_t i = 0; i < list.GetSize(); ++i) {
    const RestoreTempEntry& r = list[i];
    if (r.startCluster != m) continue;
    if (tail && std::memcmp(r.entryTail, tail, fatdir::kTailLength) != 0) continue;
    scan.m_bRestoreMatch = 1;
    return true;
  }
  return false;
}

}  // namespace

bool IsStartClusterUsable(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v) {
  return StartClusterUsable(scan, cluster, size, v, nullptr);
}

bool IsEntryRecoverable(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v,
                        const uint8_t* dirEntry) {
  scan.m_bRestoreMatch = 0;
  if (!dirEntry) return false;
  return StartClusterUsable(scan, cluster, size, v, dirEntry + fatdir::kTail);
}

namespace {

// True when GetFatEntry answers 0 for each of the count clusters from first on, with
// the same lookups in the same order (and so the same read errors counted), but
// without taking the table cache once per cluster: a large deleted file asks about
// a million clusters.
bool ClustersFree(VolumeScan& scan, uint32_t first, uint64_t count, const VolumeInfo& v) {
  if (IsFat1216(v)) {
    if (scan.m_nReadErrors >= 3) return true;
    const FatCopy* copy = scan.m_pFatCopy.get();
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t m = static_cast<uint32_t>(first + i) & v.entryMask;
      if (InsideVolume(m, v) && copy && m < copy->values.size() && copy->values[m] != 0)
        return false;
    }
    return true;
  }
  if (!IsFat32(v) || v.bytesPerSector == 0) return true;
  TableCache& tc = FatState(scan).tableCache;
  std::lock_guard lock(tc.mutex);
  const uint8_t* sector = nullptr;
  uint64_t held = UINT64_MAX;
  for (uint64_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint32_t>(first + i);
    if (!InsideVolume(c & v.entryMask, v)) continue;
    if (scan.m_nReadErrors >= 3) return true;
    const uint64_t byteOffset = static_cast<uint64_t>(c & 0x0FFFFFFF) * 4;
    const uint64_t sectorIndex = byteOffset / v.bytesPerSector;
    if (sectorIndex != held) {
      sector = CachedTableSector(scan, tc, v, static_cast<uint32_t>(sectorIndex));
      if (!sector) {
        ++scan.m_nReadErrors;
        held = UINT64_MAX;
        continue;
      }
      held = sectorIndex;
    }
    const auto within = static_cast<size_t>(byteOffset % v.bytesPerSector);
    if ((ByteReader(sector, v.bytesPerSector).U32(within) & 0x0FFFFFFF) != 0) return false;
  }
  return true;
}

}  // namespace

bool ConditionFair(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v) {
  if (scan.m_bRestoreMatch) return false;
  if (!GeometryUsable(v)) return true;
  const uint64_t clusterBytes = static_cast<uint64_t>(v.bytesPerSector) * v.sectorsPerCluster;
  const double d = static_cast<double>(size) / static_cast<double>(clusterBytes);
  const uint32_t c = cluster & v.entryMask;
  // Clusters past the end of the source hold nothing: a file that needs them is not
  // in fair condition, and a boot sector claiming 4G sectors does not make this
  // look at millions of clusters per entry.
  if (static_cast<double>(c) + d >= static_cast<double>(ClusterLimitOnSource(scan, v))) return true;
  // The clusters the file would need in one piece: ceil(size / cluster bytes).
  const uint64_t count = (static_cast<uint64_t>(size) + clusterBytes - 1) / clusterBytes;
  return !ClustersFree(scan, c, count, v);
}

bool ReadChain(VolumeScan& scan, uint32_t cluster, uint8_t* buffer, size_t bufferSize) {
  if (!scan.m_pVolume) return false;
  const VolumeInfo& v = *scan.m_pVolume;
  uint32_t c = cluster & v.entryMask;
  uint64_t sector = ClusterFirstSector(c, v);
  const uint32_t n = ChainLength(scan, cluster, v);
  uint64_t k = 0;
  while ((c & v.entryMask) >= v.minCluster && (c & v.entryMask) <= v.maxCluster) {
    if (k + 1 > n) return false;
    const uint64_t off = k * v.bytesPerCluster;
    if (off > bufferSize || bufferSize - off < v.bytesPerCluster) return false;
    if (ReadVolumeSectors(scan, v, sector, v.sectorsPerCluster, buffer + off, bufferSize - off) !=
        0)
      return false;
    c = NextCluster(scan, c, v);
    sector = ClusterFirstSector(c, v);
    ++k;
  }
  return true;
}

bool NotInAncestry(VolumeScan& scan, uint32_t cluster, int64_t folderIndex) {
  if (!scan.m_pVolume) return false;
  const VolumeInfo& v = *scan.m_pVolume;
  const WalkTable& table = CurrentWalkTable(scan);
  const uint32_t c = cluster & v.entryMask;
  if (!InsideVolume(c, v)) return false;
  if (folderIndex == 0) return true;
  if (folderIndex > 0 && folderIndex < table.Size() &&
      (static_cast<uint32_t>(table.At(folderIndex).startCluster) & v.entryMask) == c)
    return false;
  if (IsFat32(v)) {
    const uint32_t n = ChainLength(scan, v.rootCluster, v);
    uint32_t x = v.rootCluster;
    for (uint32_t i = 0; i < n; ++i) {
      if ((x & v.entryMask) == c) return false;
      x = NextCluster(scan, x, v);
    }
  }
  int64_t p = folderIndex;
  for (;;) {
    p = table.ParentIndex(p);
    if (p == 0) return true;
    const uint32_t s = static_cast<uint32_t>(table.At(p).startCluster) & v.entryMask;
    if (s == c) return false;
    const uint32_t n = ChainLength(scan, s, v);
    uint32_t x = s;
    for (uint32_t j = 2; j <= n; ++j) {
      x = NextCluster(scan, x, v);
      if ((x & v.entryMask) == c) return false;
    }
  }
}

}  // namespace tvo
