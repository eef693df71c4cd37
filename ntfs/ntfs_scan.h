#pragma once

#include "volume/volume_info.h"

namespace tvo {

// The NTFS first scan: fills FoundEntryTable from the master file table. 0 the scan
// ran, 7 an allocation failed or the record size is too large, 8 record 0 could not
// be read, repaired or has no data attribute.
int ScanNtfsVolume(VolumeInfo& v);
// The status of the last NTFS scan (0, 7 or 8); the tree chooses its note by it.
int NtfsScanStatus();

}  // namespace tvo
