// The FAT folder walk (first scan, and the probe of the second scan) and the second
// scan over every free cluster.
#pragma once

#include <cstdint>

#include "scan/volume_scan.h"
#include "volume/cluster_heads.h"
#include "volume/volume_info.h"

namespace tvo {

// What a walk of a FAT folder came to.
enum class FatWalkResult {
  kDone = 0,           // walked; or not read (no buffer, past the read budget, no folder)
  kReadFailed = 1,     // a cluster of a FAT32 folder could not be read
  kNoChain = 2,        // the folder has no cluster chain
  kFolderFound = 42,   // second scan: the candidate is a folder that holds finds
  kNothingFound = 43,  // second scan: the candidate is a folder without finds
};

// Walks the folder at folderIndex of the scan's table (0: the root folder of
// m_pVolume); new records get depth + 1. kFolderFound and kNothingFound only in
// second-scan mode at depth 1.
FatWalkResult WalkFatFolder(VolumeScan& scan, int64_t folderIndex, int depth);

// The second scan starts its budget of subfolder reads afresh (the first scan's
// starts with the walk of the root folder).
void ResetSecondScanReadBudget(VolumeScan& scan);

uint32_t FirstCluster(const uint8_t* entry, const VolumeInfo& v);
uint32_t EntryAnomalies(VolumeScan& scan, const uint8_t* entry, bool insideDeletedFolder);
bool IsBadFatDate(uint16_t date);
bool IsBadFatTime(uint16_t time);

// What the second scan has read of the data area since its start: its probes and
// the folders it walked. The second-scan thread's own; read it after the scan.
ClusterReadStats& SecondScanReads(VolumeScan& scan);

// Clears the first clusterLimit bytes of the cluster map (m_clusterMap, which the
// caller sized) and marks the start clusters of the kind 4 records 1..entryCount.
void MarkFoundFolders(VolumeScan& scan, uint64_t entryCount, const VolumeInfo& v);
// The second scan, run by the second-scan thread.
void RunSecondScan(VolumeScan& scan, VolumeInfo& v);

}  // namespace tvo
