// What the FAT engine reads a volume through: the volume's source, its geometry and
// its allocation table (a copy of a FAT12/FAT16 table in memory; the sectors of a
// FAT32 table read on demand, from chunks kept per handle), with the rule for table
// reads that fail.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fs/fat/fat_geometry.h"
#include "io/sector_source.h"

namespace tvo {

// Every FAT32 lookup would read one table sector; the second scan asks about every
// cluster. The sectors are served from chunks read once per handle instead.
struct FatTableCache {
  static constexpr uint32_t kChunkBytes = 128 * 1024;
  static constexpr size_t kChunkSlots = 64;  // at most 8 MiB of table in memory

  std::mutex mutex;
  std::weak_ptr<SectorSource> owner;
  const SectorSource* raw = nullptr;
  uint64_t tableStart = 0;
  uint32_t bytesPerSector = 0;
  struct Slot {
    int64_t chunk = -1;
    uint32_t sectors = 0;
    std::vector<uint8_t> data;
  };
  std::array<Slot, kChunkSlots> slots;
  // The one sector read alone when its chunk cannot be read whole.
  std::vector<uint8_t> single;

  void Clear();
};

class FatVolume {
 public:
  // After this many failed table reads the table is no longer read: every cluster
  // reads as free.
  static constexpr uint16_t kReadErrorLimit = 3;

  // source: the handle the volume is read through, which its owner may replace
  // (the scan closes it between its scans; the recover command lends another one);
  // it must outlive the volume.
  FatVolume(const std::shared_ptr<SectorSource>& source,
            std::shared_ptr<const FatGeometry> geometry);

  const FatGeometry& Geometry() const { return *geometry_; }
  SectorSource* Source() const { return source_.get(); }
  const std::shared_ptr<SectorSource>& SharedSource() const { return source_; }

  // Reads count sectors of bytesPerSector bytes from sector into buf (bufSize bytes).
  // 0 on success, -1 on failure, also when count * bytesPerSector exceeds bufSize.
  // When the handle's sector size differs from the volume's bytesPerSector, the
  // bytes are read at sector * bytesPerSector directly, so the buffer always
  // receives exactly the sectors of the volume that were asked for.
  int ReadSectors(uint64_t sector, uint32_t count, uint8_t* buf, size_t bufSize) const;

  // One more than the highest cluster that lies on the open source, at most
  // clusterLimit: a boot sector may claim far more sectors than the device or image
  // holds, and clusters past its end can neither be read nor hold anything.
  uint32_t ClusterLimitOnSource() const;
  // One more than the highest cluster that the scans look at: ClusterLimitOnSource,
  // and no more than the table's entries can number (a FAT16 boot sector claiming
  // four billion clusters).
  uint64_t ProbeLimit() const;

  // --- the table
  // Reads table number tableNumber: the FAT12/FAT16 copy (sized for clusterLimit
  // entries whatever the boot sector claims; only the part that clusterLimit reaches
  // is read), or, on FAT32, a fresh start of the table cache. False, with no copy
  // kept, when the table cannot be read or is of no FAT type.
  bool LoadTable(int tableNumber);
  // Gives the FAT12/FAT16 copy back; lookups find 0 until it is loaded again.
  void ReleaseTable();
  // The table can be asked: a FAT12/FAT16 copy is loaded, or the volume is FAT32.
  bool TableLoaded() const;
  // The entries of the FAT12/FAT16 copy; 0 when none is loaded.
  size_t CopyEntries() const { return copy_ ? copy_->size() : 0; }

  // The table value of cluster (masked by entryMask; 0 outside the volume). A FAT32
  // table sector that cannot be read gives 0 and counts a read error; after
  // kReadErrorLimit of them nothing is read and every value is 0.
  uint32_t Entry(uint32_t cluster);
  // Entry without its side effect, for guesses about clusters ahead: a table sector
  // that cannot be read gives false (value 0) instead of counting a read error.
  bool PeekEntry(uint32_t cluster, uint32_t* value);
  // PeekEntry of the count clusters from first on into out, a table sector at a time.
  void PeekEntries(uint32_t first, uint32_t count, uint32_t* out);

  // One sector of the FAT32 table that the lookups use (sectorIndex counted from the
  // table's first sector) copied into out (bytesPerSector bytes). False when it
  // cannot be read; counts no read error: the caller applies its own rule.
  bool ReadTableSector(uint32_t sectorIndex, uint8_t* out);
  // The same under the cache's lock, for loops over many entries: the sector's bytes,
  // valid until the next call, or null. lock must hold CacheMutex().
  const uint8_t* TableSector(uint32_t sectorIndex, const std::unique_lock<std::mutex>& lock);
  std::mutex& CacheMutex() { return cache_.mutex; }

  // --- the read-error rule
  uint16_t ReadErrors() const { return readErrors_; }
  void CountReadError() { ++readErrors_; }
  bool TableGivenUp() const { return readErrors_ >= kReadErrorLimit; }
  // How many lookups found their table sector unreadable, counted as read errors
  // or not.
  uint64_t FailedLookups() const { return failedLookups_.load(std::memory_order_relaxed); }
  void NoteFailedLookup() { failedLookups_.fetch_add(1, std::memory_order_relaxed); }

 private:
  bool LookUp(uint32_t cluster, uint32_t* value);
  const uint8_t* CachedTableSector(uint32_t sectorIndex);
  size_t EntriesToCopy() const;

  const std::shared_ptr<SectorSource>& source_;
  std::shared_ptr<const FatGeometry> geometry_;
  std::optional<std::vector<uint16_t>> copy_;
  FatTableCache cache_;
  std::atomic<uint16_t> readErrors_{0};
  std::atomic<uint64_t> failedLookups_{0};
};

void UnpackFat12(const uint8_t* packed, size_t length, uint16_t* out);

// The table lookups of one pass over the clusters in ascending order, with the
// answers of FatVolume::Entry and PeekEntry. The FAT32 table sector of the last
// lookup is kept while the lookups stay in it, so most of them take no lock and
// search no cache. Only a sector that was read is kept: one that cannot be read is
// asked for again on the next lookup of it, and Get counts a read error each time,
// as Entry does.
class FatEntryReader {
 public:
  explicit FatEntryReader(FatVolume& volume);
  uint32_t Get(uint32_t cluster);
  bool Peek(uint32_t cluster, uint32_t* value);

 private:
  bool LookUp(uint32_t cluster, uint32_t* value);

  FatVolume& volume_;
  const FatGeometry& g_;
  int64_t keptSector_ = -1;  // the table sector in kept_, -1 for none
  std::vector<uint8_t> kept_;
};

}  // namespace tvo
