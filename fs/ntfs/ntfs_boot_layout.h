// Field offsets of the NTFS boot sector beyond the BIOS parameter block it shares
// with FAT (volume/boot_sector_layout.h, up to offset 13), little-endian.
#pragma once

#include <cstddef>

#include "volume/boot_sector_layout.h"

namespace tvo::boot {

inline constexpr size_t kNtfsTotalSectors = 40;      // 64-bit
inline constexpr size_t kNtfsMftStartCluster = 48;   // 64-bit
inline constexpr size_t kNtfsMftMirrorCluster = 56;  // 64-bit: where $MFTMirr starts
inline constexpr size_t kNtfsClustersPerMftRecord =
    64;                                      // signed 8-bit: > 0 clusters, else 2^-n bytes
inline constexpr size_t kNtfsSignature = 3;  // "NTFS    ", the OEM name of every NTFS volume

}  // namespace tvo::boot
