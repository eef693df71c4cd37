// The geometry of an exFAT volume as its analysis makes it: the fields of the boot
// sector as they stand, and what the engine computes with once they hold. Shared by
// every copy of the volume's descriptor and never changed once made.
#pragma once

#include <cstdint>

#include "volume/volume_info.h"

namespace tvo {

// Marks of the allocation table.
inline constexpr uint32_t kExfatEntryMask = 0xFFFFFFFF;
inline constexpr uint32_t kExfatBadCluster = 0xFFFFFFF7;
inline constexpr uint32_t kExfatEndOfChainMin = 0xFFFFFFF8;
inline constexpr uint32_t kExfatFirstCluster = 2;

struct ExfatGeometry final : EngineGeometry {
  // --- the boot sector, read once its name says exFAT
  char fileSystemName[9] = {};  // "EXFAT   "
  uint8_t driveSelect = 0;
  uint64_t volumeLength = 0;  // sectors
  uint32_t fatOffset = 0;     // first sector of the first table
  uint32_t fatLength = 0;     // sectors of each table
  uint32_t clusterHeapOffset = 0;
  uint32_t clusterCount = 0;
  uint32_t rootCluster = 0;
  uint16_t revision = 0;
  uint16_t volumeFlags = 0;
  uint8_t bytesPerSectorShift = 0;
  uint8_t sectorsPerClusterShift = 0;
  uint8_t fatCount = 0;
  uint32_t bootChecksum = 0;  // computed over sectors 0..10, once they were read

  // --- known once the boot region holds (the analysis took the volume)
  bool laidOut = false;
  uint8_t activeFat = 0;  // 1 only with two tables and the volume flag that selects the second
  uint32_t bytesPerCluster = 0;

  // The first sector of the table in use.
  uint32_t ActiveFatSector() const { return fatOffset + activeFat * fatLength; }
  // One more than the highest cluster number of the heap.
  uint32_t ClusterLimit() const { return clusterCount + kExfatFirstCluster; }
};

// The exFAT geometry of the volume; null when its analysis made none (another file
// system, or a boot sector that does not name exFAT).
inline const ExfatGeometry* ExfatGeometryOf(const VolumeInfo& v) {
  return dynamic_cast<const ExfatGeometry*>(v.geometry.get());
}

}  // namespace tvo
