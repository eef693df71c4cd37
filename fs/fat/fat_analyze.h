// The analysis of a FAT12, FAT16 or FAT32 boot sector into a VolumeInfo and its
// FatGeometry.
#pragma once

#include <cstdint>

#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

// Analyses sector 0 (sectorSize bytes) of a volume the system calls "FAT32" (the
// FAT32 layout) or "FAT" (FAT12/FAT16, told apart by the type label or the size of a
// removable A:/B: volume). The geometry goes into v.geometry, whatever the result
// (`analyze` prints what was read), the numbers every volume has into v's own
// fields. Geometry that would divide by zero, wrap 32 bits or that no volume has
// gives kUnsupported.
AnalyzeResult AnalyzeFatBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize);

}  // namespace tvo
