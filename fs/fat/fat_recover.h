// The data of a deleted FAT file, as the recover command writes it and a preview
// or a mounted view reads it: either along the chain of its live copy in the
// system-restore folder "_RESTORE\TEMP", or through the free clusters from its
// start cluster on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "fs/engine.h"
#include "fs/fat/fat_geometry.h"
#include "fs/fat/fat_volume.h"
#include "fs/fat/restore_list.h"
#include "scan/found_entry.h"
#include "scan/recover_result.h"

namespace tvo {

// The cluster that holds the sector: (sector - firstDataSector) / sectorsPerCluster + 2.
uint32_t SectorToCluster(uint64_t sector, const FatGeometry& g);

// How a find's data is to be read, or why it cannot be (kSpaceAllocated: its start
// cluster is unusable, or in use without a copy in the restore list).
struct FatRecoveryPlan {
  std::optional<RecoverBase> refused;
  bool restoreCopy = false;  // along the chain of the copy in the TEMP folder
};
FatRecoveryPlan PrepareFatRecovery(FatVolume& volume, const RestoreList& restore,
                                   const FoundEntry& e);

// The data of the find, read on demand; null (with the reason in *refused) when
// PrepareFatRecovery refuses it. The reader reads through volume, which must
// outlive it.
//
// Along a restore copy's chain the data stops with kSpaceAllocated before its first
// byte when the copy is not in the TEMP folder, with kReadError where the chain
// leaves the volume or runs longer than the source has clusters, or at the first
// cluster that cannot be read. Through the free clusters it stops with kFragmented
// where the free clusters run out (the search passes the volume's end a second
// time or comes back to the file's first sector), with kReadError at the first
// sector that cannot be read. The table is asked in the order a copy from the
// start asks it: each stretch is worked out when the reading comes to it.
std::unique_ptr<FindData> OpenFatData(FatVolume& volume, const RestoreList& restore,
                                      const FoundEntry& e, RecoverBase* refused);

}  // namespace tvo
