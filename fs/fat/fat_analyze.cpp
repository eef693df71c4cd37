#include "fs/fat/fat_analyze.h"

#include <cstring>

#include "fs/fat/fat_boot_layout.h"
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

void SetFatConstants(VolumeInfo& v, const FatConstants& c) {
  v.entryMask = c.entryMask;
  v.badClusterMark = c.badClusterMark;
  v.minCluster = c.minCluster;
  v.maxCluster = c.maxCluster;
  v.endOfChainMin = c.endOfChainMin;
}

// Data clusters + 2. False when the volume ends before its data area or the count
// does not fit 32 bits.
bool ComputeClusterLimit(VolumeInfo& v) {
  if (v.totalSectors < v.firstDataSector) return false;
  const uint64_t spc = v.sectorsPerCluster;
  const uint64_t clusters = (uint64_t{v.totalSectors} - v.firstDataSector + spc - 1) / spc;
  return Store32(clusters + 2, &v.clusterLimit);
}

void TakeFat32Fields(VolumeInfo& v, const ByteReader& r) {
  CopyText(r, boot::kOemName, boot::kOemNameLength, v.oemName);
  v.bytesPerSector = r.U16(boot::kBytesPerSector);
  v.sectorsPerCluster = r.U8(boot::kSectorsPerCluster);
  v.reservedSectors = r.U16(boot::kReservedSectors);
  v.fatCount = r.U8(boot::kFatCount);
  v.rootEntryCount = r.U16(boot::kRootEntryCount);
  v.mediaDescriptor = r.U8(boot::kMediaDescriptor);
  v.sectorsPerTrack = r.U16(boot::kSectorsPerTrack);
  v.headCount = r.U16(boot::kHeadCount);
  v.hiddenSectors = r.U32(boot::kHiddenSectors);
  v.totalSectors = r.U32(boot::kTotalSectors32);
  v.sectorsPerFat = r.U32(boot::kFat32SectorsPerFat);
  v.extFlags = r.U16(boot::kFat32ExtFlags);
  v.fsVersion = r.U16(boot::kFat32FsVersion);
  v.rootCluster = r.U32(boot::kFat32RootCluster);
  v.fsInfoSector = r.U16(boot::kFat32FsInfoSector);
  v.backupBootSector = r.U16(boot::kFat32BackupBootSector);
  v.biosDriveNumber = r.U8(boot::kFat32BiosDriveNumber);
  v.bootReserved = r.U8(boot::kFat32BootReserved);
  v.extBootSignature = r.U8(boot::kFat32ExtBootSignature);
  v.volumeId = r.U32(boot::kFat32VolumeId);
  CopyText(r, boot::kFat32VolumeLabel, boot::kVolumeLabelLength, v.volumeLabel);
  CopyText(r, boot::kFat32FsTypeLabel, boot::kFsTypeLabelLength, v.fsTypeLabel);
}

// The derived part of a FAT32 volume; false when the boot sector cannot describe a
// usable volume (bad geometry, values that wrap 32 bits, a table too small).
bool ComputeFat32Layout(VolumeInfo& v) {
  if (!HasUsableGeometry(v)) return false;
  v.activeFat = v.extFlags & 0x0F;
  v.fatMirrored = (v.extFlags & 0x80) == 0;
  v.firstFatSector = v.reservedSectors;
  const uint64_t spf = v.sectorsPerFat;
  if (!Store32(v.reservedSectors + v.activeFat * spf, &v.activeFatSector)) return false;
  if (!Store32(v.reservedSectors + v.fatCount * spf, &v.firstDataSector)) return false;
  v.bytesPerCluster = uint32_t{v.bytesPerSector} * v.sectorsPerCluster;
  // A root cluster below 2 would put the root folder before the data area.
  if (v.rootCluster < 2) return false;
  if (!Store32(v.firstDataSector + (uint64_t{v.rootCluster} - 2) * v.sectorsPerCluster,
               &v.rootDirSector))
    return false;
  if (!ComputeClusterLimit(v)) return false;
  if (uint64_t{v.bytesPerSector} * spf / 4 + kFat32TableSlack < v.clusterLimit) return false;
  SetFatConstants(v, kFat32Constants);
  return true;
}

AnalyzeResult AnalyzeFat32(VolumeInfo& v, const ByteReader& r) {
  TakeFat32Fields(v, r);
  v.fsName = LabelStartsWith(v.fsTypeLabel, "FAT32") ? "FAT32" : "unknown";
  return ComputeFat32Layout(v) ? AnalyzeResult::kAnalyzed : AnalyzeResult::kUnsupported;
}

void TakeFat16Fields(VolumeInfo& v, const ByteReader& r) {
  CopyText(r, boot::kOemName, boot::kOemNameLength, v.oemName);
  v.bytesPerSector = r.U16(boot::kBytesPerSector);
  v.sectorsPerCluster = r.U8(boot::kSectorsPerCluster);
  v.reservedSectors = r.U16(boot::kReservedSectors);
  v.fatCount = r.U8(boot::kFatCount);
  v.rootEntryCount = r.U16(boot::kRootEntryCount);
  v.totalSectors = r.U16(boot::kTotalSectors16);
  if (v.totalSectors == 0) v.totalSectors = r.U32(boot::kTotalSectors32);
  v.mediaDescriptor = r.U8(boot::kMediaDescriptor);
  v.sectorsPerFat = r.U16(boot::kSectorsPerFat16);
  v.sectorsPerTrack = r.U16(boot::kSectorsPerTrack);
  v.headCount = r.U16(boot::kHeadCount);
  v.hiddenSectors = r.U32(boot::kHiddenSectors);
  v.biosDriveNumber = r.U8(boot::kFat16BiosDriveNumber);
  v.bootReserved = r.U8(boot::kFat16BootReserved);
  v.extBootSignature = r.U8(boot::kFat16ExtBootSignature);
  v.volumeId = r.U32(boot::kFat16VolumeId);
  CopyText(r, boot::kFat16VolumeLabel, boot::kVolumeLabelLength, v.volumeLabel);
  CopyText(r, boot::kFat16FsTypeLabel, boot::kFsTypeLabelLength, v.fsTypeLabel);
}

// The derived part of a FAT12/FAT16 volume. All products fit 32 bits here (16-bit
// table size times an 8-bit count); the guards are the geometry and the volume end.
bool ComputeFat16Layout(VolumeInfo& v) {
  if (!HasUsableGeometry(v)) return false;
  v.activeFat = 0;
  v.fatMirrored = true;
  v.activeFatSector = v.reservedSectors;
  v.rootDirSector = v.reservedSectors + uint32_t{v.fatCount} * v.sectorsPerFat;
  v.rootDirSectors = (uint32_t{v.rootEntryCount} * 32 + v.bytesPerSector - 1) / v.bytesPerSector;
  v.firstDataSector = v.rootDirSector + v.rootDirSectors;
  v.bytesPerCluster = uint32_t{v.bytesPerSector} * v.sectorsPerCluster;
  return ComputeClusterLimit(v);
}

// FAT12 or FAT16 by the type label, else by the size of a removable A:/B: volume;
// "FAT" and false when it cannot be told.
bool DecideFat16Type(VolumeInfo& v) {
  if (LabelStartsWith(v.fsTypeLabel, "FAT12")) {
    v.fsName = "FAT12";
  } else if (LabelStartsWith(v.fsTypeLabel, "FAT16")) {
    v.fsName = "FAT16";
  } else if ((v.driveLetter == 'A' || v.driveLetter == 'B') && v.driveType == kDriveRemovable &&
             v.clusterLimit < kFat12ClusterLimit) {
    v.fsName = "FAT12";
  } else {
    v.fsName = "FAT";
    return false;
  }
  SetFatConstants(v, v.fsName == "FAT12" ? kFat12Constants : kFat16Constants);
  return true;
}

AnalyzeResult AnalyzeFat16(VolumeInfo& v, const ByteReader& r) {
  TakeFat16Fields(v, r);
  if (!ComputeFat16Layout(v)) return AnalyzeResult::kUnsupported;
  return DecideFat16Type(v) ? AnalyzeResult::kAnalyzed : AnalyzeResult::kUnsupported;
}

}  // namespace

AnalyzeResult AnalyzeFatBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize) {
  const ByteReader r(sector, sectorSize);
  return v.osFsName == "FAT32" ? AnalyzeFat32(v, r) : AnalyzeFat16(v, r);
}

}  // namespace tvo
