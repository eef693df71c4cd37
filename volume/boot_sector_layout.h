// Field offsets of the boot sector (sector 0 of a volume), little-endian, as the FAT
// and NTFS boot sectors lay them out. Widths in the comments; the analysis reads
// every field through a ByteReader at these offsets.
#pragma once

#include <cstddef>

namespace tvo::boot {

// --- BIOS parameter block shared by FAT12, FAT16, FAT32 (and the first fields of NTFS)
inline constexpr size_t kOemName = 3;  // 8 bytes, the formatting system's name
inline constexpr size_t kOemNameLength = 8;
inline constexpr size_t kBytesPerSector = 11;     // 16-bit
inline constexpr size_t kSectorsPerCluster = 13;  // 8-bit; NTFS: above 0x80 a negative power of two
inline constexpr size_t kReservedSectors = 14;    // 16-bit, sectors before the first table
inline constexpr size_t kFatCount = 16;           // 8-bit, number of allocation tables
inline constexpr size_t kRootEntryCount = 17;     // 16-bit, entries of the fixed root folder
inline constexpr size_t kTotalSectors16 = 19;     // 16-bit, 0 when the 32-bit count is used
inline constexpr size_t kMediaDescriptor = 21;    // 8-bit
inline constexpr size_t kSectorsPerFat16 = 22;    // 16-bit, FAT12/FAT16 table size
inline constexpr size_t kSectorsPerTrack = 24;    // 16-bit
inline constexpr size_t kHeadCount = 26;          // 16-bit
inline constexpr size_t kHiddenSectors = 28;      // 32-bit, sectors before the volume
inline constexpr size_t kTotalSectors32 = 32;     // 32-bit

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

// --- NTFS (the BIOS parameter block above up to offset 13, then these)
inline constexpr size_t kNtfsTotalSectors = 40;     // 64-bit
inline constexpr size_t kNtfsMftStartCluster = 48;  // 64-bit
inline constexpr size_t kNtfsClustersPerMftRecord =
    64;  // signed 8-bit: > 0 clusters, else 2^-n bytes

}  // namespace tvo::boot
