// Sector reads of the FAT engine: the classic read on FAT12/FAT16, the extended
// read on FAT32, always through the scan's source and never past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/volume_scan.h"
#include "volume/cluster_heads.h"
#include "volume/volume_info.h"

namespace tvo {

// The names the FAT analysis gives the volumes it takes.
inline bool IsFatName(const std::string& fs) {
  return fs == "FAT32" || fs == "FAT16" || fs == "FAT12";
}

// Reads count sectors of bytesPerSector bytes from sector into buf (bufSize bytes).
// 0 on success, -1 on failure, also when count * bytesPerSector exceeds bufSize.
// When the handle's sector size differs from the volume's bytesPerSector, the bytes
// are read at sector * bytesPerSector directly, so the buffer always receives exactly
// the sectors of the volume that were asked for.
int ReadVolumeSectors(VolumeScan& scan, const VolumeInfo& v, uint64_t sector, uint32_t count,
                      uint8_t* buf, size_t bufSize);

// As ReadVolumeSectors, for the second scan's probes, which read the free clusters
// one by one in ascending order: served from a read-ahead window of the data area.
// A window that cannot be read whole falls back to the plain read of the sectors
// asked for, so a probe fails exactly when its own sectors cannot be read.
int ReadProbeSectors(VolumeScan& scan, const VolumeInfo& v, uint64_t sector, uint32_t count,
                     uint8_t* buf, size_t bufSize);
// Forgets the read-ahead window.
void ResetProbeWindow(VolumeScan& scan);

// First sector of cluster c (c >= 2 for a real cluster).
uint64_t ClusterFirstSector(uint32_t c, const VolumeInfo& v);

// The geometry needed to read clusters at all: a volume whose boot sector gives zero
// for either makes every read fail instead of dividing by zero.
inline bool GeometryUsable(const VolumeInfo& v) {
  return v.bytesPerSector != 0 && v.sectorsPerCluster != 0 && v.bytesPerCluster != 0;
}

// One more than the highest cluster that lies on the open source, at most
// clusterLimit: a boot sector may claim far more sectors than the device or image
// holds, and clusters past its end can neither be read nor hold anything. What
// the second scan probes and sizes its cluster map by.
uint32_t ClusterLimitOnSource(const VolumeScan& scan, const VolumeInfo& v);

}  // namespace tvo
