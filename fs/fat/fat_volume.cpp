#include "fs/fat/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/byte_reader.h"
#include "volume/sector_io.h"

namespace tvo {

namespace {

constexpr uint32_t kChunkBytes = FatTableCache::kChunkBytes;
constexpr size_t kChunkSlots = FatTableCache::kChunkSlots;

int ReadVolumeSectorsFrom(SectorSource* h, const FatGeometry& g, uint64_t sector, uint32_t count,
                          uint8_t* buf, size_t bufSize) {
  if (!h || !buf || g.bytesPerSector == 0) return -1;
  const uint64_t bytes = static_cast<uint64_t>(count) * g.bytesPerSector;
  if (bytes > bufSize) return -1;
  if (count == 0) return 0;
  if (h->SectorSize() == g.bytesPerSector && count <= 0xFFFF)
    return ReadSectors(h, sector, static_cast<uint16_t>(count), buf);
  // The handle counts in sectors of another size: address the volume's own sectors.
  if (sector > UINT64_MAX / g.bytesPerSector) return -1;
  return h->ReadAt(sector * g.bytesPerSector, buf, static_cast<size_t>(bytes)) ? 0 : -1;
}

uint64_t TableStartSector(const FatGeometry& g) {
  return g.fatMirrored ? g.firstFatSector : g.activeFatSector;
}

}  // namespace

void FatTableCache::Clear() {
  for (auto& s : slots) {
    s.chunk = -1;
    s.sectors = 0;
    std::vector<uint8_t>().swap(s.data);
  }
  owner.reset();
  raw = nullptr;
}

FatVolume::FatVolume(const std::shared_ptr<SectorSource>& source,
                     std::shared_ptr<const FatGeometry> geometry)
    : source_(source), geometry_(std::move(geometry)) {
  if (!geometry_) geometry_ = std::make_shared<const FatGeometry>();
}

int FatVolume::ReadSectors(uint64_t sector, uint32_t count, uint8_t* buf, size_t bufSize) const {
  return ReadVolumeSectorsFrom(source_.get(), *geometry_, sector, count, buf, bufSize);
}

uint32_t FatVolume::ClusterLimitOnSource() const {
  const FatGeometry& g = *geometry_;
  const SectorSource* h = source_.get();
  if (!h || !GeometryUsable(g)) return g.clusterLimit;
  const uint64_t sectors = h->Size() / g.bytesPerSector;
  if (sectors <= g.firstDataSector) return std::min<uint32_t>(g.clusterLimit, 2);
  const uint64_t clusters =
      (sectors - g.firstDataSector + g.sectorsPerCluster - 1) / g.sectorsPerCluster;
  return static_cast<uint32_t>(std::min<uint64_t>(g.clusterLimit, clusters + 2));
}

uint64_t FatVolume::ProbeLimit() const {
  return std::min<uint64_t>(ClusterLimitOnSource(),
                            static_cast<uint64_t>(geometry_->entryMask) + 1);
}

// --- the FAT32 table cache
//
// A chunk that cannot be read whole falls back to the single sector, so a lookup
// fails exactly when its own sector cannot be read, and the read-error rule keeps
// counting what it counted before.
const uint8_t* FatVolume::CachedTableSector(uint32_t sectorIndex) {
  const FatGeometry& g = *geometry_;
  FatTableCache& tc = cache_;
  const std::shared_ptr<SectorSource>& hv = source_;
  if (!hv || g.bytesPerSector == 0) return nullptr;
  const uint64_t tableStart = TableStartSector(g);
  if (tc.raw != hv.get() || tc.owner.expired() || tc.tableStart != tableStart ||
      tc.bytesPerSector != g.bytesPerSector) {
    tc.Clear();
    tc.owner = hv;
    tc.raw = hv.get();
    tc.tableStart = tableStart;
    tc.bytesPerSector = g.bytesPerSector;
  }
  const uint32_t bps = g.bytesPerSector;
  const uint32_t perChunk = std::max<uint32_t>(1, kChunkBytes / bps);
  const int64_t chunk = sectorIndex / perChunk;
  const uint32_t first = static_cast<uint32_t>(chunk) * perChunk;
  FatTableCache::Slot& slot = tc.slots[static_cast<size_t>(chunk) % kChunkSlots];
  if (slot.chunk == chunk && sectorIndex - first < slot.sectors)
    return slot.data.data() + static_cast<size_t>(sectorIndex - first) * bps;

  // Read no further than the sector that holds the last cluster's value.
  const uint64_t lastSector =
      g.clusterLimit ? static_cast<uint64_t>(g.clusterLimit - 1) * 4 / bps : 0;
  uint64_t count = perChunk;
  if (first + count - 1 > lastSector) count = lastSector >= first ? lastSector - first + 1 : 0;
  if (sectorIndex - first >= count) count = sectorIndex - first + 1;
  slot.chunk = -1;
  slot.sectors = 0;
  slot.data.resize(static_cast<size_t>(count) * bps);
  if (ReadVolumeSectorsFrom(hv.get(), g, tableStart + first, static_cast<uint32_t>(count),
                            slot.data.data(), slot.data.size()) == 0) {
    slot.chunk = chunk;
    slot.sectors = static_cast<uint32_t>(count);
    return slot.data.data() + static_cast<size_t>(sectorIndex - first) * bps;
  }
  // The chunk is not readable whole: the single sector decides, as an uncached read.
  tc.single.resize(bps);
  if (ReadVolumeSectorsFrom(hv.get(), g, tableStart + sectorIndex, 1, tc.single.data(),
                            tc.single.size()) == 0)
    return tc.single.data();
  return nullptr;
}

bool FatVolume::ReadTableSector(uint32_t sectorIndex, uint8_t* out) {
  std::lock_guard lock(cache_.mutex);
  const uint8_t* p = CachedTableSector(sectorIndex);
  if (!p) return false;
  std::memcpy(out, p, geometry_->bytesPerSector);
  return true;
}

const uint8_t* FatVolume::TableSector(uint32_t sectorIndex, const std::unique_lock<std::mutex>&) {
  return CachedTableSector(sectorIndex);
}

// Number of entries a FAT12/FAT16 copy holds: one per cluster number below
// clusterLimit, and never more than the mask can address.
size_t FatVolume::EntriesToCopy() const {
  const uint64_t byMask = static_cast<uint64_t>(geometry_->entryMask) + 1;
  return static_cast<size_t>(std::min<uint64_t>(geometry_->clusterLimit, byMask));
}

void UnpackFat12(const uint8_t* packed, size_t length, uint16_t* out) {
  if (!packed || !out) return;
  for (size_t off = 0; length >= 3 && off <= length - 3; off += 3) {
    const uint8_t b0 = packed[off], b1 = packed[off + 1], b2 = packed[off + 2];
    *out++ = static_cast<uint16_t>(b0 | (b1 & 0x0F) << 8);
    *out++ = static_cast<uint16_t>((b1 >> 4) | b2 << 4);
  }
}

bool FatVolume::LoadTable(int tableNumber) {
  const FatGeometry& g = *geometry_;
  if (!g.Decided()) {
    copy_.reset();
    return false;
  }
  if (g.IsFat32()) {
    std::lock_guard lock(cache_.mutex);
    cache_.Clear();
    return true;
  }
  // Sized by clusterLimit, not by the table the boot sector claims: a lookup never
  // indexes past the copy, and clusters the table does not describe read as free.
  std::vector<uint16_t> values(EntriesToCopy(), 0);
  if (!source_ || g.bytesPerSector == 0) {
    copy_.reset();
    return false;
  }
  // Only the part of the table that clusterLimit reaches is read: the rest is never
  // looked up, and a boot sector claiming a huge table must not make us allocate it.
  const size_t entries = values.size();
  const bool fat16 = g.type == FatType::kFat16;
  const uint64_t neededBytes =
      fat16 ? static_cast<uint64_t>(entries) * 2 : (static_cast<uint64_t>(entries) * 3 + 1) / 2;
  const uint64_t neededSectors = (neededBytes + g.bytesPerSector - 1) / g.bytesPerSector;
  const uint32_t count =
      static_cast<uint32_t>(std::min<uint64_t>(g.sectorsPerFat & 0xFFFF, neededSectors));
  std::vector<uint8_t> packed(static_cast<size_t>(count) * g.bytesPerSector);
  const uint64_t first =
      static_cast<uint64_t>(tableNumber & 0xFF) * g.sectorsPerFat + g.reservedSectors;
  if (ReadSectors(first, count, packed.data(), packed.size()) != 0) {
    copy_.reset();
    return false;
  }
  if (fat16) {
    ByteReader r(packed.data(), packed.size());
    const size_t n = std::min(entries, packed.size() / 2);
    for (size_t i = 0; i < n; ++i) values[i] = r.U16(i * 2);
  } else {
    std::vector<uint16_t> unpacked(packed.size() / 3 * 2);
    UnpackFat12(packed.data(), packed.size(), unpacked.data());
    // A last group cut to two bytes still holds its first entry whole; a table that
    // ends there would otherwise read the volume's last cluster as free.
    if (packed.size() % 3 == 2) {
      const size_t at = packed.size() - 2;
      unpacked.push_back(static_cast<uint16_t>(packed[at] | (packed[at + 1] & 0x0F) << 8));
    }
    std::copy_n(unpacked.begin(), std::min(entries, unpacked.size()), values.begin());
  }
  copy_ = std::move(values);
  return true;
}

void FatVolume::ReleaseTable() { copy_.reset(); }

bool FatVolume::TableLoaded() const { return geometry_->IsFat32() || copy_.has_value(); }

// The table value of a cluster inside the volume, or false when its FAT32 sector
// cannot be read.
bool FatVolume::LookUp(uint32_t cluster, uint32_t* value) {
  const FatGeometry& g = *geometry_;
  *value = 0;
  const uint32_t masked = cluster & g.entryMask;
  if (!InsideVolume(masked, g)) return true;
  if (TableGivenUp()) return true;
  // FAT12 and FAT16 look into the copy, FAT32 into the table; a volume of no FAT
  // type finds 0.
  if (g.IsFat32()) {
    if (g.bytesPerSector == 0) return true;
    const uint64_t byteOffset = static_cast<uint64_t>(cluster & 0x0FFFFFFF) * 4;
    const auto sectorIndex = static_cast<uint32_t>(byteOffset / g.bytesPerSector);
    const auto within = static_cast<size_t>(byteOffset % g.bytesPerSector);
    std::lock_guard lock(cache_.mutex);
    const uint8_t* p = CachedTableSector(sectorIndex);
    if (!p) {
      NoteFailedLookup();
      return false;
    }
    *value = ByteReader(p, g.bytesPerSector).U32(within) & 0x0FFFFFFF;
    return true;
  }
  if (copy_ && masked < copy_->size()) *value = (*copy_)[masked];
  return true;
}

uint32_t FatVolume::Entry(uint32_t cluster) {
  uint32_t value = 0;
  if (!LookUp(cluster, &value)) CountReadError();
  return value;
}

bool FatVolume::PeekEntry(uint32_t cluster, uint32_t* value) { return LookUp(cluster, value); }

void FatVolume::PeekEntries(uint32_t first, uint32_t count, uint32_t* out) {
  const FatGeometry& g = *geometry_;
  const uint32_t bps = g.bytesPerSector;
  if (!g.IsFat32() || bps < 4 || TableGivenUp()) {
    for (uint32_t i = 0; i < count; ++i) PeekEntry(first + i, &out[i]);
    return;
  }
  std::lock_guard lock(cache_.mutex);
  const uint32_t perSector = bps / 4;
  for (uint32_t i = 0; i < count;) {
    const uint32_t c = first + i;
    const uint32_t masked = c & g.entryMask;
    if (!InsideVolume(masked, g)) {
      out[i++] = 0;
      continue;
    }
    // The entries of c's table sector, as far as they are asked for.
    const uint64_t byteOffset = static_cast<uint64_t>(c & 0x0FFFFFFF) * 4;
    const auto sectorIndex = static_cast<uint32_t>(byteOffset / bps);
    const uint32_t within = static_cast<uint32_t>(byteOffset % bps) / 4;
    const uint32_t n = std::min(count - i, perSector - within);
    // Of them, those up to the volume's last cluster (the others read 0).
    const uint64_t insideEnd = std::min<uint64_t>(n, uint64_t{g.clusterLimit} - masked);
    const uint8_t* p = CachedTableSector(sectorIndex);
    if (!p) NoteFailedLookup();
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* e = p ? p + (within + k) * 4 : nullptr;
      out[i + k] = e && k < insideEnd ? (uint32_t{e[0]} | uint32_t{e[1]} << 8 |
                                         uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24) &
                                            0x0FFFFFFF
                                      : 0;
    }
    i += n;
  }
}

FatEntryReader::FatEntryReader(FatVolume& volume) : volume_(volume), g_(volume.Geometry()) {}

bool FatEntryReader::LookUp(uint32_t cluster, uint32_t* value) {
  // The steps of FatVolume::LookUp, in its order.
  *value = 0;
  const uint32_t masked = cluster & g_.entryMask;
  if (!InsideVolume(masked, g_)) return true;
  if (volume_.TableGivenUp()) return true;
  if (!g_.IsFat32()) return volume_.PeekEntry(cluster, value);
  const uint32_t bps = g_.bytesPerSector;
  if (bps == 0) return true;
  const uint64_t byteOffset = static_cast<uint64_t>(cluster & 0x0FFFFFFF) * 4;
  const auto sectorIndex = static_cast<uint32_t>(byteOffset / bps);
  if (keptSector_ != sectorIndex) {
    keptSector_ = -1;
    kept_.resize(bps);
    if (!volume_.ReadTableSector(sectorIndex, kept_.data())) {
      volume_.NoteFailedLookup();
      return false;
    }
    keptSector_ = sectorIndex;
  }
  *value = ByteReader(kept_.data(), bps).U32(static_cast<size_t>(byteOffset % bps)) & 0x0FFFFFFF;
  return true;
}

uint32_t FatEntryReader::Get(uint32_t cluster) {
  uint32_t value = 0;
  if (!LookUp(cluster, &value)) volume_.CountReadError();
  return value;
}

bool FatEntryReader::Peek(uint32_t cluster, uint32_t* value) { return LookUp(cluster, value); }

}  // namespace tvo
