// The analysis of an exFAT boot region into a VolumeInfo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/sector_source.h"
#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

// True when the sector names the exFAT file system ("EXFAT   " at offset 3).
bool IsExfatBootSector(const uint8_t* sector, size_t size);

// The checksum of the boot region over its first eleven sectors of 2^shift bytes.
uint32_t ExfatBootChecksum(const uint8_t* region, size_t sectorBytes);

// Analyses the boot region (at least twelve sectors of the size the boot sector
// states, from sector 0) into v: fsName "exFAT" and its geometry. kUnsupported when
// the name, the checksum or the geometry does not hold (fsName stays "exFAT" when
// only the name was right), or the region is too short.
AnalyzeResult AnalyzeExfatBootRegion(VolumeInfo& v, const uint8_t* region, size_t size);

// Reads the boot region through the handle and analyses it; kUnsupported when it
// cannot be read.
AnalyzeResult AnalyzeExfatVolume(VolumeInfo& v, SectorSource* handle);

}  // namespace tvo
