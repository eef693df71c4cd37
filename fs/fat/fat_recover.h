// The FAT half of RecoverFoundEntry: the preparation that picks the copy mode, and
// the two copies that rebuild a deleted file's data into an open output file.
#pragma once

#include <cstdint>
#include <optional>

#include "scan/found_entry.h"
#include "scan/recover_result.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// The cluster that holds the sector: (sector - firstDataSector) / sectorsPerCluster + 2.
uint32_t SectorToCluster(uint64_t sector, const VolumeInfo& v);

// Nothing when the data can be copied, with *restoreCopy telling the mode (set:
// along the chain of the file's copy in the system-restore TEMP folder; clear:
// through the free clusters from the start cluster on); kSpaceAllocated when the
// start cluster is unusable.
std::optional<RecoverBase> PrepareFatRecovery(VolumeScan& scan, const FoundEntry& e,
                                              const VolumeInfo& v, bool* restoreCopy);

// The restore-copy mode. kRecovered, kSpaceAllocated (the copy is not in the TEMP
// folder), kReadError or kShortWrite.
RecoverBase CopyRestoreChain(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd);

// The free-cluster mode. kRecovered, kReadError, kShortWrite or kFragmented.
RecoverBase CopyFreeClusters(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd);

}  // namespace tvo
