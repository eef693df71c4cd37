#pragma once

#include "os/drives.h"
#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

// Reads the boot sector of the drive v.driveLetter into v.
AnalyzeResult AnalyzeVolume(const DriveRegistry& drives, VolumeInfo& v);

// The same analysis over a boot sector already in memory (sectorSize bytes of
// sector 0), chosen by v.osFsName: "FAT32", "FAT" (FAT12/FAT16), "NTFS"; a sector
// named "EXFAT   " (or a volume the system calls exfat) is analysed as exFAT, whose
// checksum needs the whole boot region in the buffer (twelve sectors); any other
// name takes nothing and gives kAnalyzed. Geometry that would divide by zero, wrap
// 32 bits or that no volume has (bytes per sector other than 512, 1024, 2048, 4096)
// gives kUnsupported. Used by AnalyzeVolume and by the tests.
AnalyzeResult AnalyzeBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize);

// Sectors per cluster from NTFS boot-sector byte 13: 1..128 as they stand, above
// 0x80 a negative power of two (0xF4 = 2^12). 0 for a code that makes no cluster
// (0, or a power above 2^12).
uint32_t NtfsSectorsPerCluster(uint8_t code);

}  // namespace tvo
