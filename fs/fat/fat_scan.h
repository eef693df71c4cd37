// The FAT folder walk (first scan, and the probe of the second scan) and the second
// scan over every free cluster.
#pragma once

#include <cstdint>

#include "fs/fat/fat_geometry.h"
#include "fs/fat/fat_volume.h"
#include "scan/volume_scan.h"

namespace tvo {

class FatScanState;

// What a walk of a FAT folder came to.
enum class FatWalkResult {
  kDone = 0,           // walked; or not read (no buffer, past the read budget, no folder)
  kReadFailed = 1,     // a cluster of a FAT32 folder could not be read
  kNoChain = 2,        // the folder has no cluster chain
  kFolderFound = 42,   // second scan: the candidate is a folder that holds finds
  kNothingFound = 43,  // second scan: the candidate is a folder without finds
};

// Walks the folder at folderIndex of the scan's table (0: the root folder of the
// scan's volume); new records get depth + 1. kFolderFound and kNothingFound only in
// second-scan mode at depth 1.
FatWalkResult WalkFatFolder(VolumeScan& scan, int64_t folderIndex, int depth);

// The first cluster that a 32-byte folder entry names.
uint32_t FirstCluster(const uint8_t* entry, const FatGeometry& g);
// The bits of what looks wrong in a 32-byte folder entry (1 date, 2 time, 8
// attributes, 16 cluster, 32 size, 64 a live entry on free clusters, 128 a NUL in
// its name); 0 for a sound entry.
uint32_t EntryAnomalies(FatVolume& volume, const uint8_t* entry, bool insideDeletedFolder);
bool IsBadFatDate(uint16_t date);
bool IsBadFatTime(uint16_t time);

// Sizes the cluster map for the clusters the second scan probes (at least), clears
// it and marks the start clusters of the kind 4 records 1..entryCount.
void MarkFoundFolders(FatScanState& state, uint64_t entryCount);
// The second scan, run by the second-scan thread.
void RunSecondScan(FatScanState& state);

}  // namespace tvo
