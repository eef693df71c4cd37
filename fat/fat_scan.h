// The FAT folder walk (first scan, and the probe of the second scan) and the second
// scan over every free cluster.
#pragma once

#include <cstdint>

#include "volume/volume_info.h"

namespace tvo {

// Walks the folder at folderIndex of FoundEntryTable (0: the root folder of
// m_pVolume); new records get depth + 1. 0, 1, 2; in second-scan mode at depth 1
// also 42 (something found) and 43 (nothing found).
int WalkFatFolder(int64_t folderIndex, int depth);

// The second scan starts its budget of subfolder reads afresh (the first scan's
// starts with the walk of the root folder).
void ResetSecondScanReadBudget();

uint32_t FirstCluster(const uint8_t* entry, const VolumeInfo& v);
uint32_t EntryAnomalies(const uint8_t* entry, bool insideDeletedFolder);
bool IsBadFatDate(uint16_t date);
bool IsBadFatTime(uint16_t time);

// Clears the first clusterLimit bytes of the cluster map (m_clusterMap, which the
// caller sized) and marks the start clusters of the kind 4 records 1..entryCount.
void MarkFoundFolders(uint64_t entryCount, const VolumeInfo& v);
// The second scan, run by the second-scan thread. Returns 1.
int RunSecondScan(VolumeInfo& v);

}  // namespace tvo
