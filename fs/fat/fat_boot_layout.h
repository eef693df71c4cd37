// Field offsets of the FAT12/FAT16 and FAT32 extended boot blocks, little-endian,
// after the shared BIOS parameter block (volume/boot_sector_layout.h).
#pragma once

#include <cstddef>

#include "volume/boot_sector_layout.h"

namespace tvo::boot {

// --- extended block of FAT12/FAT16
inline constexpr size_t kFat16BiosDriveNumber = 36;   // 8-bit
inline constexpr size_t kFat16BootReserved = 37;      // 8-bit
inline constexpr size_t kFat16ExtBootSignature = 38;  // 8-bit, 0x29 when the next three exist
inline constexpr size_t kFat16VolumeId = 39;          // 32-bit serial number
inline constexpr size_t kFat16VolumeLabel = 43;       // 11 bytes
inline constexpr size_t kFat16FsTypeLabel = 54;       // 8 bytes, "FAT12   " / "FAT16   "

// --- extended block of FAT32
inline constexpr size_t kFat32SectorsPerFat = 36;  // 32-bit
inline constexpr size_t kFat32ExtFlags = 40;   // 16-bit: bits 0-3 active table, bit 7 no mirroring
inline constexpr size_t kFat32FsVersion = 42;  // 16-bit
inline constexpr size_t kFat32RootCluster = 44;       // 32-bit, first cluster of the root folder
inline constexpr size_t kFat32FsInfoSector = 48;      // 16-bit
inline constexpr size_t kFat32BackupBootSector = 50;  // 16-bit
inline constexpr size_t kFat32BiosDriveNumber = 64;   // 8-bit
inline constexpr size_t kFat32BootReserved = 65;      // 8-bit
inline constexpr size_t kFat32ExtBootSignature = 66;  // 8-bit
inline constexpr size_t kFat32VolumeId = 67;          // 32-bit serial number
inline constexpr size_t kFat32VolumeLabel = 71;       // 11 bytes
inline constexpr size_t kFat32FsTypeLabel = 82;       // 8 bytes, "FAT32   "

inline constexpr size_t kVolumeLabelLength = 11;
inline constexpr size_t kFsTypeLabelLength = 8;

}  // namespace tvo::boot
