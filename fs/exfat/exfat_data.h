// The data of a deleted exFAT file as recovery writes it, a preview shows it and a
// mounted view serves it: read from its clusters up to its valid data length,
// zeros after it.
#pragma once

#include <memory>

#include "fs/engine.h"
#include "fs/exfat/exfat_volume.h"
#include "scan/found_entry.h"
#include "scan/recover_result.h"

namespace tvo {

// The data of the find e of the volume vol. Null, with the reason in *refused,
// when it cannot be had at all: kReadError without a volume (its allocation bitmap
// could not be read), kDamagedData when both its data length and its valid data
// length claim more than the volume's cluster heap holds, kSpaceAllocated when a
// file with data starts on no cluster of the volume or on one that is in use again.
//
// Where the data lies: a NoFatChain file contiguously from its first cluster; a
// file with a chain along its chain while that chain's clusters are free, else the
// free clusters from its first one on, past the last cluster on from the first
// (as on FAT). When they cannot be had the data stops at once: kReadError for a
// contiguous run that leaves the volume, kFragmented for the others. A sector that
// cannot be read reads as zeros and the rest is read: the whole comes to
// kUnreadableParts, with the bytes lost in UnreadableBytes(). One length beyond the
// heap is damage: the data ends at the valid data length (or at the data length
// when only the valid one is beyond), and the whole comes to kDamagedData.
std::unique_ptr<FindData> OpenExfatFileData(std::shared_ptr<ExfatVolume> vol, const FoundEntry& e,
                                            RecoverBase* refused);

}  // namespace tvo
