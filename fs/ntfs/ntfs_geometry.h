// What the analysis of an NTFS boot sector finds beyond what every volume has.
#pragma once

#include <cstdint>

#include "volume/volume_info.h"

namespace tvo::ntfs {

struct NtfsGeometry final : EngineGeometry {
  uint64_t totalSectors = 0;      // the boot sector's count (the backup boot sector is not in it)
  uint64_t mftStartCluster = 0;   // where $MFT's first run starts
  uint64_t mftMirrorCluster = 0;  // where $MFTMirr starts: a copy of the table's first records
  uint32_t mftRecordSize = 0;     // bytes; 0 until the analysis got that far
};

// The NTFS geometry of v: the one its analysis made (also for a volume it refused:
// what it had read by then), or all zeros when no NTFS analysis ran.
const NtfsGeometry& NtfsGeometryOf(const VolumeInfo& v);

// Gives v this geometry, in place of the one it had.
void SetNtfsGeometry(VolumeInfo& v, const NtfsGeometry& g);

}  // namespace tvo::ntfs
