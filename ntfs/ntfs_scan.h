#pragma once

#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// The NTFS first scan: fills the scan's table of finds from the master file table. 0 the scan
// ran, 7 an allocation failed or the record size is too large, 8 record 0 could not
// be read, repaired or has no data attribute.
int ScanNtfsVolume(VolumeScan& scan, VolumeInfo& v);
// The status of the scan's NTFS scan (0, 7 or 8); the tree chooses its note by it.
int NtfsScanStatus(VolumeScan& scan);

}  // namespace tvo
