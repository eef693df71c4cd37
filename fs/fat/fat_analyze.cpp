#include "fs/fat/fat_analyze.h"

#include <cstring>
#include <memory>

#include "fs/fat/fat_boot_layout.h"
#include "fs/fat/fat_geometry.h"
#include "io/byte_reader.h"
#include "os/drives.h"
#include "volume/boot_fields.h"

namespace tvo {

namespace {

using boot::CopyText;
using boot::HasUsableGeometry;
using boot::LabelStartsWith;
using boot::Store32;

// Cluster count below which a label-less FAT on a removable A:/B: drive is FAT12.
constexpr uint32_t kFat12ClusterLimit = 0xFF8;
// Slack of the FAT32 table-size check: entries the table may lack at its end.
constexpr uint64_t kFat32TableSlack = 42;

struct FatConstants {
  uint32_t entryMask, badClusterMark, minCluster, maxCluster, endOfChainMin;
};
constexpr FatConstants kFat12Constants = {0xFFF, 0xFF7, 2, 0xFEF, 0xFF8};
constexpr FatConstants kFat16Constants = {0xFFFF, 0xFFF7, 2, 0xFFEF, 0xFFF8};
constexpr FatConstants kFat32Constants = {0x0FFFFFFF, 0x0FFFFFF7, 2, 0x0FFFFFEF, 0x0FFFFFF8};

void SetFatConstants(FatGeometry& g, const FatConstants& c) {
  g.entryMask = c.entryMask;
  g.badClusterMark = c.badClusterMark;
  g.minCluster = c.minCluster;
  g.maxCluster = c.maxCluster;
  g.endOfChainMin = c.endOfChainMin;
}

// The boot-sector fields the volume's own part of the descriptor holds as well.
void TakeSharedFields(VolumeInfo& v, const FatGeometry& g) {
  v.bytesPerSector = g.bytesPerSector;
  v.sectorsPerCluster = g.sectorsPerCluster;
}

// Data clusters + 2. False when the volume ends before its data area or the count
// does not fit 32 bits.
bool ComputeClusterLimit(FatGeometry& g) {
  if (g.totalSectors < g.firstDataSector) return false;
  const uint64_t spc = g.sectorsPerCluster;
  const uint64_t clusters = (uint64_t{g.totalSectors} - g.firstDataSector + spc - 1) / spc;
  return Store32(clusters + 2, &g.clusterLimit);
}

void TakeFat32Fields(VolumeInfo& v, FatGeometry& g, const ByteReader& r) {
  CopyText(r, boot::kOemName, boot::kOemNameLength, g.oemName);
  g.bytesPerSector = r.U16(boot::kBytesPerSector);
  g.sectorsPerCluster = r.U8(boot::kSectorsPerCluster);
  g.reservedSectors = r.U16(boot::kReservedSectors);
  g.fatCount = r.U8(boot::kFatCount);
  g.rootEntryCount = r.U16(boot::kRootEntryCount);
  g.mediaDescriptor = r.U8(boot::kMediaDescriptor);
  g.sectorsPerTrack = r.U16(boot::kSectorsPerTrack);
  g.headCount = r.U16(boot::kHeadCount);
  g.hiddenSectors = r.U32(boot::kHiddenSectors);
  g.totalSectors = r.U32(boot::kTotalSectors32);
  g.sectorsPerFat = r.U32(boot::kFat32SectorsPerFat);
  g.extFlags = r.U16(boot::kFat32ExtFlags);
  g.fsVersion = r.U16(boot::kFat32FsVersion);
  g.rootCluster = r.U32(boot::kFat32RootCluster);
  g.fsInfoSector = r.U16(boot::kFat32FsInfoSector);
  g.backupBootSector = r.U16(boot::kFat32BackupBootSector);
  g.biosDriveNumber = r.U8(boot::kFat32BiosDriveNumber);
  g.bootReserved = r.U8(boot::kFat32BootReserved);
  g.extBootSignature = r.U8(boot::kFat32ExtBootSignature);
  v.volumeId = r.U32(boot::kFat32VolumeId);
  CopyText(r, boot::kFat32VolumeLabel, boot::kVolumeLabelLength, v.volumeLabel);
  CopyText(r, boot::kFat32FsTypeLabel, boot::kFsTypeLabelLength, g.fsTypeLabel);
  TakeSharedFields(v, g);
}

// The derived part of a FAT32 volume; false when the boot sector cannot describe a
// usable volume (bad geometry, values that wrap 32 bits, a table too small).
bool ComputeFat32Layout(const VolumeInfo& v, FatGeometry& g) {
  if (!HasUsableGeometry(v)) return false;
  g.activeFat = g.extFlags & 0x0F;
  g.fatMirrored = (g.extFlags & 0x80) == 0;
  g.firstFatSector = g.reservedSectors;
  const uint64_t spf = g.sectorsPerFat;
  if (!Store32(g.reservedSectors + g.activeFat * spf, &g.activeFatSector)) return false;
  if (!Store32(g.reservedSectors + g.fatCount * spf, &g.firstDataSector)) return false;
  g.bytesPerCluster = uint32_t{g.bytesPerSector} * g.sectorsPerCluster;
  // A root cluster below 2 would put the root folder before the data area.
  if (g.rootCluster < 2) return false;
  if (!Store32(g.firstDataSector + (uint64_t{g.rootCluster} - 2) * g.sectorsPerCluster,
               &g.rootDirSector))
    return false;
  if (!ComputeClusterLimit(g)) return false;
  if (uint64_t{g.bytesPerSector} * spf / 4 + kFat32TableSlack < g.clusterLimit) return false;
  SetFatConstants(g, kFat32Constants);
  return true;
}

AnalyzeResult AnalyzeFat32(VolumeInfo& v, FatGeometry& g, const ByteReader& r) {
  TakeFat32Fields(v, g, r);
  const bool labelled = LabelStartsWith(g.fsTypeLabel, "FAT32");
  v.fsName = labelled ? "FAT32" : "unknown";
  if (labelled) g.type = FatType::kFat32;
  return ComputeFat32Layout(v, g) ? AnalyzeResult::kAnalyzed : AnalyzeResult::kUnsupported;
}

void TakeFat16Fields(VolumeInfo& v, FatGeometry& g, const ByteReader& r) {
  CopyText(r, boot::kOemName, boot::kOemNameLength, g.oemName);
  g.bytesPerSector = r.U16(boot::kBytesPerSector);
  g.sectorsPerCluster = r.U8(boot::kSectorsPerCluster);
  g.reservedSectors = r.U16(boot::kReservedSectors);
  g.fatCount = r.U8(boot::kFatCount);
  g.rootEntryCount = r.U16(boot::kRootEntryCount);
  g.totalSectors = r.U16(boot::kTotalSectors16);
  if (g.totalSectors == 0) g.totalSectors = r.U32(boot::kTotalSectors32);
  g.mediaDescriptor = r.U8(boot::kMediaDescriptor);
  g.sectorsPerFat = r.U16(boot::kSectorsPerFat16);
  g.sectorsPerTrack = r.U16(boot::kSectorsPerTrack);
  g.headCount = r.U16(boot::kHeadCount);
  g.hiddenSectors = r.U32(boot::kHiddenSectors);
  g.biosDriveNumber = r.U8(boot::kFat16BiosDriveNumber);
  g.bootReserved = r.U8(boot::kFat16BootReserved);
  g.extBootSignature = r.U8(boot::kFat16ExtBootSignature);
  v.volumeId = r.U32(boot::kFat16VolumeId);
  CopyText(r, boot::kFat16VolumeLabel, boot::kVolumeLabelLength, v.volumeLabel);
  CopyText(r, boot::kFat16FsTypeLabel, boot::kFsTypeLabelLength, g.fsTypeLabel);
  TakeSharedFields(v, g);
}

// The derived part of a FAT12/FAT16 volume. All products fit 32 bits here (16-bit
// table size times an 8-bit count); the guards are the geometry and the volume end.
bool ComputeFat16Layout(const VolumeInfo& v, FatGeometry& g) {
  if (!HasUsableGeometry(v)) return false;
  g.activeFat = 0;
  g.fatMirrored = true;
  g.activeFatSector = g.reservedSectors;
  g.rootDirSector = g.reservedSectors + uint32_t{g.fatCount} * g.sectorsPerFat;
  g.rootDirSectors = (uint32_t{g.rootEntryCount} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  g.firstDataSector = g.rootDirSector + g.rootDirSectors;
  g.bytesPerCluster = uint32_t{g.bytesPerSector} * g.sectorsPerCluster;
  return ComputeClusterLimit(g);
}

// FAT12 or FAT16 by the type label, else by the size of a removable A:/B: volume;
// "FAT" and false when it cannot be told.
bool DecideFat16Type(VolumeInfo& v, FatGeometry& g) {
  if (LabelStartsWith(g.fsTypeLabel, "FAT12")) {
    g.type = FatType::kFat12;
  } else if (LabelStartsWith(g.fsTypeLabel, "FAT16")) {
    g.type = FatType::kFat16;
  } else if ((v.driveLetter == 'A' || v.driveLetter == 'B') && v.driveType == kDriveRemovable &&
             g.clusterLimit < kFat12ClusterLimit) {
    g.type = FatType::kFat12;
  } else {
    v.fsName = "FAT";
    return false;
  }
  const bool fat12 = g.type == FatType::kFat12;
  v.fsName = fat12 ? "FAT12" : "FAT16";
  SetFatConstants(g, fat12 ? kFat12Constants : kFat16Constants);
  return true;
}

AnalyzeResult AnalyzeFat16(VolumeInfo& v, FatGeometry& g, const ByteReader& r) {
  TakeFat16Fields(v, g, r);
  if (!ComputeFat16Layout(v, g)) return AnalyzeResult::kUnsupported;
  return DecideFat16Type(v, g) ? AnalyzeResult::kAnalyzed : AnalyzeResult::kUnsupported;
}

}  // namespace

AnalyzeResult AnalyzeFatBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize) {
  const ByteReader r(sector, sectorSize);
  auto g = std::make_shared<FatGeometry>();
  const AnalyzeResult result =
      v.osFsName == "FAT32" ? AnalyzeFat32(v, *g, r) : AnalyzeFat16(v, *g, r);
  v.bytesPerCluster = g->bytesPerCluster;
  v.sectorCount = g->totalSectors;
  v.clusterCount = g->clusterLimit >= 2 ? g->clusterLimit - 2 : 0;
  v.geometry = std::move(g);
  return result;
}

}  // namespace tvo
