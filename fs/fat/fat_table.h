// The allocation table of a FAT volume and the tests built on it. Every function
// works on the scan's open volume (its source) and its m_pFatCopy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// Allocates the scan's m_pFatCopy for a FAT12/FAT16 volume (sized for
// clusterLimit entries whatever the boot sector claims) or notes FAT32. False when
// the memory cannot be had.
bool AllocateFatCopy(VolumeScan& scan, const VolumeInfo& v);
// Reads table number tableNumber into the copy; FAT32 reads nothing. 1 or 0; on 0
// the copy is freed.
int LoadFatCopy(VolumeScan& scan, int tableNumber, const VolumeInfo& v);
void UnpackFat12(const uint8_t* packed, size_t length, uint16_t* out);

uint32_t GetFatEntry(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v);
// GetFatEntry without its side effects, for guesses about clusters ahead: a table
// sector that cannot be read gives false instead of counting a read error.
bool PeekFatEntry(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v, uint32_t* value);
// The table lookups of one pass over the clusters in ascending order (the second
// scan's loop and its read-ahead guesses), with the answers of GetFatEntry and
// PeekFatEntry. The volume's kind is told once, and the FAT32 table sector of the
// last lookup is kept while the lookups stay in it, so most of them take no lock and
// search no cache. Only a sector that was read is kept: one that cannot be read is
// asked for again on the next lookup of it, and Get counts a read error each time,
// as GetFatEntry does.
class FatEntryReader {
 public:
  FatEntryReader(VolumeScan& scan, const VolumeInfo& v);
  uint32_t Get(uint32_t cluster);
  bool Peek(uint32_t cluster, uint32_t* value);

 private:
  bool LookUp(uint32_t cluster, uint32_t* value);

  VolumeScan& scan_;
  const VolumeInfo& v_;
  bool fat32_ = false, fat1216_ = false;
  int64_t keptSector_ = -1;  // the table sector in kept_, -1 for none
  std::vector<uint8_t> kept_;
};

uint32_t NextCluster(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v);
uint32_t ChainLength(VolumeScan& scan, uint32_t cluster, const VolumeInfo& v);
bool IsStartClusterFree(VolumeScan& scan, uint32_t cluster, uint32_t flag, const VolumeInfo& v);
bool IsStartClusterUsable(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v);
bool IsEntryRecoverable(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v,
                        const uint8_t* dirEntry);
bool ConditionFair(VolumeScan& scan, uint32_t cluster, uint32_t size, const VolumeInfo& v);
// Reads the chain from cluster of the scan's m_pVolume into buffer (bufferSize bytes, at least
// ChainLength(cluster) * bytesPerCluster).
bool ReadChain(VolumeScan& scan, uint32_t cluster, uint8_t* buffer, size_t bufferSize);
bool NotInAncestry(VolumeScan& scan, uint32_t cluster, int64_t folderIndex);

// One sector of the FAT32 table that the lookups use (sectorIndex counted from the
// table's first sector) copied into out (bytesPerSector bytes). Served from the
// table cache; false when the sector cannot be read. Does not count read errors:
// the caller applies its own rule.
bool ReadFatTableSector(VolumeScan& scan, uint32_t sectorIndex, const VolumeInfo& v, uint8_t* out);
// Forgets the cached FAT32 table sectors (a new scan, another handle).
void ResetFatTableCache(VolumeScan& scan);

}  // namespace tvo
