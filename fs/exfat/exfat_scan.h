// The exFAT scans: the first scan walks the folder tree from the root folder, the
// second probes the free clusters of the allocation bitmap for lost folders. Both
// read the volume through its ExfatVolume and fill the scan's table of finds,
// reporting through the same texts, counters and flags as the FAT scans.
#pragma once

#include <cstdint>
#include <vector>

#include "fs/exfat/exfat_volume.h"
#include "fs/exfat/free_clusters.h"
#include "scan/found_entry_table.h"
#include "scan/volume_scan.h"

namespace tvo {

// The first scan: the table holds the drive's root record; afterwards it holds the
// drive's records in pre-order, ending with the first scan's end record.
void ScanExfatVolume(VolumeScan& scan, ExfatVolume& vol);

// Marks in walked (sized to the volume's clusters and cleared here) the clusters
// of the deleted folders among the table's records 1 to entryCount, which the
// first scan walked, so that the second scan does not list them again.
void MarkExfatFoundFolders(ExfatVolume& vol, const FoundEntryTable& t, uint64_t entryCount,
                           std::vector<uint8_t>* walked);

// The second scan, run by the second-scan thread: probes the free clusters that
// freeSpace answers, those marked in walked left out, and marks there the clusters
// of the lost folders it walks. vol is null when the volume cannot be read: the
// scan then ends at once as over a volume without free clusters.
void RunExfatSecondScan(VolumeScan& scan, ExfatVolume* vol,
                        const FreeClusterCursor::Source& freeSpace, std::vector<uint8_t>& walked);

}  // namespace tvo
