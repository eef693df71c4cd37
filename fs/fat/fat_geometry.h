// The geometry of a FAT12, FAT16 or FAT32 volume: the fields of its boot sector and
// what the engine derives from them. Made by the analysis (fat_analyze.h), kept in
// the volume's VolumeInfo::geometry, and read through FatGeometryOf.
#pragma once

#include <cstdint>

#include "volume/volume_info.h"

namespace tvo {

// What the analysis made of the volume. kUndecided: a FAT12/FAT16 layout whose type
// could not be told, or a FAT32 layout whose type label names another type; such a
// volume is not scanned.
enum class FatType : uint8_t { kUndecided, kFat12, kFat16, kFat32 };

struct FatGeometry final : EngineGeometry {
  FatType type = FatType::kUndecided;

  // --- boot sector
  char oemName[9] = {};
  uint8_t biosDriveNumber = 0;
  uint8_t bootReserved = 0;
  uint8_t extBootSignature = 0;
  char fsTypeLabel[9] = {};
  // The same three numbers as the volume's VolumeInfo holds: the engine computes
  // with its own geometry alone.
  uint16_t bytesPerSector = 0;
  uint16_t sectorsPerCluster = 0;  // 1..255 (byte 13)
  uint16_t reservedSectors = 0;
  uint8_t fatCount = 0;
  uint16_t rootEntryCount = 0;
  uint32_t totalSectors = 0;
  uint8_t mediaDescriptor = 0;
  uint32_t sectorsPerFat = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t headCount = 0;
  uint32_t hiddenSectors = 0;
  uint16_t extFlags = 0;  // FAT32
  uint16_t fsVersion = 0;
  uint32_t rootCluster = 0;
  uint16_t fsInfoSector = 0;
  uint16_t backupBootSector = 0;

  // --- derived
  uint8_t activeFat = 0;
  bool fatMirrored = false;
  uint32_t activeFatSector = 0;
  uint32_t firstFatSector = 0;
  uint32_t firstDataSector = 0;
  uint32_t rootDirSector = 0;
  uint32_t rootDirSectors = 0;  // FAT12/FAT16: the fixed root folder
  uint32_t bytesPerCluster = 0;
  uint32_t clusterLimit = 0;  // data clusters + 2: cluster numbers below it lie in the volume
  uint32_t entryMask = 0;
  uint32_t badClusterMark = 0;
  uint32_t minCluster = 0;
  uint32_t maxCluster = 0;
  uint32_t endOfChainMin = 0;

  bool IsFat32() const { return type == FatType::kFat32; }
  bool IsFat1216() const { return type == FatType::kFat12 || type == FatType::kFat16; }
  bool Decided() const { return type != FatType::kUndecided; }
};

// The FAT geometry of the volume; an empty one (every read fails, nothing is a
// cluster) when the volume holds none.
inline const FatGeometry& FatGeometryOf(const VolumeInfo& v) {
  static const FatGeometry kNone;
  const auto* g = dynamic_cast<const FatGeometry*>(v.geometry.get());
  return g ? *g : kNone;
}

// The geometry needed to read clusters at all: a volume whose boot sector gives zero
// for either makes every read fail instead of dividing by zero.
inline bool GeometryUsable(const FatGeometry& g) {
  return g.bytesPerSector != 0 && g.sectorsPerCluster != 0 && g.bytesPerCluster != 0;
}

// First sector of cluster c (c >= 2 for a real cluster).
inline uint64_t ClusterFirstSector(uint32_t c, const FatGeometry& g) {
  return static_cast<uint64_t>(static_cast<int64_t>(c) - 2) * g.sectorsPerCluster +
         g.firstDataSector;
}

// A cluster number is inside the volume when it is at most clusterLimit - 1.
inline bool InsideVolume(uint32_t c, const FatGeometry& g) {
  return g.clusterLimit != 0 && c <= g.clusterLimit - 1;
}

}  // namespace tvo
