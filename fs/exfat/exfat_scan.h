// The exFAT scans: the first scan walks the folder tree from the root folder, the
// second probes the free clusters of the allocation bitmap for lost folders. Both
// work on the scan's m_pVolume and source, as the FAT scans do, and report
// through the same texts, counters and flags.
#pragma once

#include <cstdint>

#include "scan/found_entry.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// The first scan: the table holds the drive's root record; afterwards it holds the
// drive's records in pre-order, ending with the first scan's end record.
enum class ExfatScanResult {
  kScanned = 0,
  kUnreadable =
      2,  // the volume's root folder or allocation bitmap cannot be read (nothing changed)
};
ExfatScanResult ScanExfatVolume(VolumeScan& scan);

// Marks in m_clusterMap (sized and cleared here) the clusters of the deleted
// folders that the first scan walked, so that the second scan does not list them
// again.
void MarkExfatFoundFolders(VolumeScan& scan, uint64_t entryCount);
// The second scan, run by the second-scan thread.
void RunExfatSecondScan(VolumeScan& scan, VolumeInfo& v);

}  // namespace tvo
