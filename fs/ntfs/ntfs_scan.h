#pragma once

#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

// What an NTFS scan came to.
enum class NtfsScanResult {
  kScanned = 0,
  kNoMemory = 7,       // an allocation failed, or the record size is too large
  kMftUnreadable = 8,  // record 0 could not be read, repaired or has no data attribute
};

// The NTFS first scan: fills the scan's table of finds from the master file table.
NtfsScanResult ScanNtfsVolume(VolumeScan& scan, VolumeInfo& v);
// The result of the scan's NTFS scan; the tree chooses its note by it.
NtfsScanResult NtfsScanStatus(VolumeScan& scan);

}  // namespace tvo
