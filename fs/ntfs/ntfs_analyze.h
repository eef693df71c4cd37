// The analysis of an NTFS boot sector into a VolumeInfo.
#pragma once

#include <cstdint>

#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

// Analyses sector 0 (sectorSize bytes): fsName "NTFS", the cluster and the record
// size, where $MFT starts. kUnsupported for a geometry no volume has.
AnalyzeResult AnalyzeNtfsBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize);

// Sectors per cluster from NTFS boot-sector byte 13: 1..128 as they stand, above
// 0x80 a negative power of two (0xF4 = 2^12). 0 for a code that makes no cluster
// (0, or a power above 2^12).
uint32_t NtfsSectorsPerCluster(uint8_t code);

}  // namespace tvo
