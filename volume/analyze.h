#pragma once

#include "volume/volume_info.h"

namespace tvo {

// Reads the boot sector of the drive v.driveLetter into v. 1 analysed, 0 not
// supported or a read failed, 2 the drive cannot be opened (no rights).
int AnalyzeVolume(VolumeInfo& v);

// The same analysis over a boot sector already in memory (the bytes of sector 0,
// at least one sector of sectorSize bytes). Used by AnalyzeVolume and by the tests.
int AnalyzeBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize);

}  // namespace tvo
