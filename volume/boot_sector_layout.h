// Field offsets of the BIOS parameter block that FAT and NTFS boot sectors share
// (sector 0 of a volume), little-endian; widths in the comments. Each engine keeps
// the rest of its boot sector in a layout of its own.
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

}  // namespace tvo::boot
