// Field offsets of the exFAT boot region, little-endian. The main boot sector is
// sector 0; sectors 0 to 10 (boot sector, eight extended boot sectors, the OEM
// parameters and a reserved sector) are covered by a 32-bit checksum that sector 11
// repeats over its whole length.
#pragma once

#include <cstddef>

namespace tvo::exfatboot {

inline constexpr size_t kFileSystemName = 3;  // 8 bytes, "EXFAT   "
inline constexpr size_t kFileSystemNameLength = 8;
inline constexpr size_t kMustBeZero = 11;  // 53 bytes, zero (the FAT parameter block)
inline constexpr size_t kMustBeZeroLength = 53;
inline constexpr size_t kPartitionOffset = 64;       // 64-bit, sectors before the volume
inline constexpr size_t kVolumeLength = 72;          // 64-bit, sectors of the volume
inline constexpr size_t kFatOffset = 80;             // 32-bit, first sector of the first table
inline constexpr size_t kFatLength = 84;             // 32-bit, sectors of each table
inline constexpr size_t kClusterHeapOffset = 88;     // 32-bit, sector of cluster 2
inline constexpr size_t kClusterCount = 92;          // 32-bit, clusters of the heap
inline constexpr size_t kFirstClusterOfRoot = 96;    // 32-bit, first cluster of the root folder
inline constexpr size_t kVolumeSerialNumber = 100;   // 32-bit
inline constexpr size_t kFileSystemRevision = 104;   // 16-bit, major.minor as high.low byte
inline constexpr size_t kVolumeFlags = 106;          // 16-bit: bit 0 active table, bit 1 dirty
inline constexpr size_t kBytesPerSectorShift = 108;  // 8-bit, 9 to 12
inline constexpr size_t kSectorsPerClusterShift =
    109;                                       // 8-bit, at most 25 - bytes-per-sector shift
inline constexpr size_t kNumberOfFats = 110;   // 8-bit, 1 or 2
inline constexpr size_t kDriveSelect = 111;    // 8-bit
inline constexpr size_t kPercentInUse = 112;   // 8-bit
inline constexpr size_t kBootSignature = 510;  // 16-bit, 0xAA55

// The checksum skips the fields that change while the volume is in use.
inline constexpr size_t kChecksumSkipped[] = {kVolumeFlags, kVolumeFlags + 1, kPercentInUse};
// Sectors 0..10 are summed; sector 11 holds the sum.
inline constexpr unsigned kChecksummedSectors = 11;
inline constexpr unsigned kBootRegionSectors = 12;

}  // namespace tvo::exfatboot
