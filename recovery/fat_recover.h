// The FAT half of RecoverFoundEntry: the preparation that picks the copy mode, and
// the two copies that rebuild a deleted file's data into an open output file.
#pragma once

#include <cstdint>

#include "scan/found_entry.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// The cluster that holds the sector: (sector - firstDataSector) / sectorsPerCluster + 2.
uint32_t SectorToCluster(uint64_t sector, const VolumeInfo& v);

// 0 when the data can be copied, with *restoreCopy telling the mode (set: along the
// chain of the file's copy in the system-restore TEMP folder; clear: through the
// free clusters from the start cluster on); 2 when the start cluster is unusable.
int PrepareFatRecovery(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, bool* restoreCopy);

// The restore-copy mode. 1, 2 (the copy is not in the TEMP folder), 6 or 12.
int CopyRestoreChain(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd);

// The free-cluster mode. 1, 6, 12 or 14.
int CopyFreeClusters(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd);

}  // namespace tvo
