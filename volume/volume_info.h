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
  uint32_t volumeId = 0;
  char volumeLabel[12] = {};
  uint16_t bytesPerSector = 0;
  uint16_t sectorsPerCluster = 0;  // FAT 1..255 (byte 13); NTFS up to 4096
  uint32_t bytesPerCluster = 0;
  // The volume's sectors and clusters as its boot sector gives them.
  uint64_t sectorCount = 0;
  uint64_t clusterCount = 0;
  // The name of the system that formatted the volume (FAT, NTFS boot sectors;
  // "EXFAT   " on exFAT).
  char oemName[9] = {};

  VolumeInfo() = default;
  VolumeInfo(const VolumeInfo&) = default;
  VolumeInfo& operator=(const VolumeInfo&) = default;

  // Copies the ten fields of the drive part only.
  void Assign(const VolumeInfo& other);
  // Puts the drive part back to its defaults; the other parts stay.
  void Reset();
};

}  // namespace tvo
