#include "fs/registry.h"

#include <memory>
#include <vector>

#include "fs/exfat/exfat_engine.h"
#include "fs/fat/fat_engine.h"
#include "fs/ntfs/ntfs_engine.h"
#include "io/sector_source.h"
#include "volume/sector_io.h"

namespace tvo {

namespace {

// Larger sector sizes than this are not analysed (the sector buffer would not hold one).
constexpr uint32_t kMaxDeviceSectorSize = 10240;

}  // namespace

const std::vector<const Engine*>& Engines();

namespace {

// The first sector cannot be read: the first engine whose own copy of its boot area
// can be read, and recognises it, analyses that copy.
AnalyzeResult AnalyzeBackupBootArea(VolumeInfo& v, SectorSource& source) {
  for (const Engine* e : Engines()) {
    const std::vector<uint8_t> copy = e->BackupBootArea(source);
    if (copy.empty() || !e->Recognises(v, copy)) continue;
    v.analysedBy = e;
    return e->AnalyzeBytes(v, copy);
  }
  return AnalyzeResult::kUnsupported;
}

}  // namespace

const std::vector<const Engine*>& Engines() {
  // exFAT first: its boot sector names it, whatever the system reports.
  static const std::vector<const Engine*> engines = {
      &ExfatFileSystem(),
      &FatFileSystem(),
      &NtfsFileSystem(),
  };
  return engines;
}

const Engine* EngineFor(const VolumeInfo& v, std::span<const uint8_t> sector0) {
  for (const Engine* e : Engines())
    if (e->Recognises(v, sector0)) return e;
  return nullptr;
}

AnalyzeResult AnalyzeBootSector(VolumeInfo& v, const uint8_t* bytes, uint32_t size) {
  v.engine = nullptr;
  const std::span<const uint8_t> all(bytes, size);
  const Engine* e = EngineFor(v, all);
  v.analysedBy = e;
  // Another file system: nothing is taken from the boot sector.
  if (!e) return AnalyzeResult::kAnalyzed;
  return e->AnalyzeBytes(v, all);
}

AnalyzeResult AnalyzeVolume(const DriveRegistry& drives, VolumeInfo& v) {
  v.engine = nullptr;
  v.analysedBy = nullptr;
  int err = 0;
  std::unique_ptr<SectorSource> handle = drives.OpenDrive(v.driveLetter, &err);
  if (!handle) return AnalyzeResult::kNoAccess;

  const uint32_t sectorSize = handle->SectorSize();
  if (sectorSize == 0 || sectorSize > kMaxDeviceSectorSize) return AnalyzeResult::kUnsupported;
  std::vector<uint8_t> sector(sectorSize);
  v.bytesPerSector = static_cast<uint16_t>(sectorSize);

  if (ReadSectors(handle.get(), 0, 1, sector.data()) != 0) return AnalyzeBackupBootArea(v, *handle);
  const Engine* e = EngineFor(v, sector);
  v.analysedBy = e;
  if (!e) return AnalyzeResult::kAnalyzed;
  return e->Analyze(v, *handle, sector);
}

}  // namespace tvo
