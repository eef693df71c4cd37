// The exFAT half of RecoverFoundEntry: the check before the output file is chosen,
// and the copy of a deleted file's data into the open output file.
#pragma once

#include <optional>

#include "scan/found_entry.h"
#include "scan/recover_result.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// Nothing when the data can be copied; kSpaceAllocated when the first cluster is
// no cluster of the volume or is in use again; kReadError when the volume's
// allocation bitmap cannot be read.
std::optional<RecoverBase> PrepareExfatRecovery(VolumeScan& scan, const FoundEntry& e,
                                                const VolumeInfo& v);

// Copies the file's data: a NoFatChain file contiguously from its first cluster, a
// file with a chain along its chain while that chain's clusters are free, else
// the free clusters from its first one on (as on FAT); up to its valid data length,
// zeros after it (the frame gives the file its times afterwards). kRecovered,
// kReadError, kShortWrite or kFragmented.
RecoverBase CopyExfatFile(VolumeScan& scan, const FoundEntry& e, const VolumeInfo& v, int fd);

}  // namespace tvo
