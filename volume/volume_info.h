// One drive: what the system reports of it (the drive part), what its boot sector
// says (the boot-sector part) and the numbers the engines compute with (derived).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tvo {

class Engine;

// The geometry an engine keeps of a volume beyond what every volume has: each
// engine derives its own, made by its analysis.
struct EngineGeometry {
  virtual ~EngineGeometry() = default;
};

struct VolumeInfo {
  // --- drive part (ProbeDrive; copied by Assign, cleared by Reset)
  char driveLetter = '?';
  int iconIndex = -1;
  std::string fsName;
  std::string displayName;
  int32_t serialNumber = -1;
  int32_t maxComponentLength = -1;
  int32_t fsFlags = -1;
  std::string osFsName;
  int driveType = -1;
  int mediaCode = -1;

  // --- boot-sector part (AnalyzeVolume)
  // The engine that recognised the volume and analysed its boot sector (null: none
  // did), and the one that scans it: the same once its analysis took the volume,
  // else null (a geometry no volume has, a FAT boot sector that names no FAT type).
  const Engine* analysedBy = nullptr;
  const Engine* engine = nullptr;
  // The engine's own geometry (null until its analysis made it); shared by the
  // copies of the descriptor, never changed once made.
  std::shared_ptr<const EngineGeometry> geometry;
  // The volume's size in sectors (of bytesPerSector) and in clusters, as its
  // analysis found them.
  uint64_t sectorCount = 0;
  uint64_t clusterCount = 0;
  char oemName[9] = {};
  uint8_t biosDriveNumber = 0;
  uint8_t bootReserved = 0;
  uint8_t extBootSignature = 0;
  uint32_t volumeId = 0;
  char volumeLabel[12] = {};
  char fsTypeLabel[9] = {};
  uint16_t bytesPerSector = 0;
  uint16_t sectorsPerCluster = 0;  // FAT 1..255 (byte 13); NTFS up to 4096
  uint16_t reservedSectors = 0;
  uint8_t fatCount = 0;
  uint16_t rootEntryCount = 0;
  uint32_t totalSectors = 0;
  uint8_t mediaDescriptor = 0;
  uint32_t sectorsPerFat = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t headCount = 0;
  uint32_t hiddenSectors = 0;
  uint16_t extFlags = 0;
  uint16_t fsVersion = 0;
  uint32_t rootCluster = 0;
  uint16_t fsInfoSector = 0;
  uint16_t backupBootSector = 0;

  // --- derived part (AnalyzeVolume)
  uint8_t activeFat = 0;
  bool fatMirrored = false;
  uint32_t activeFatSector = 0;
  uint32_t firstFatSector = 0;
  uint32_t firstDataSector = 0;
  uint32_t rootDirSector = 0;
  uint32_t rootDirSectors = 0;
  uint32_t bytesPerCluster = 0;
  uint32_t clusterLimit = 0;
  uint32_t entryMask = 0;
  uint32_t badClusterMark = 0;
  uint32_t minCluster = 0;
  uint32_t maxCluster = 0;
  uint32_t endOfChainMin = 0;

  virtual ~VolumeInfo() = default;
  VolumeInfo() = default;
  VolumeInfo(const VolumeInfo&) = default;
  VolumeInfo& operator=(const VolumeInfo&) = default;

  // Copies the ten fields of the drive part only.
  void Assign(const VolumeInfo& other);
  // Puts the drive part back to its defaults; the other parts stay.
  void Reset();
  virtual void Serialize() {}
};

}  // namespace tvo
