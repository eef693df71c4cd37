// The NTFS scan with a placer of the caller's choice (tests compare placers).
#pragma once

#include "fs/ntfs/entry_placer.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_scan.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo::ntfs {

// mark: the marking and pruning at the end (MarkAndPrune in the scan); threads: how
// many threads read and parse the table beside the scan's (-1: as many as the scan
// takes, 0: the scan reads and parses every record itself).
NtfsScanResult ScanNtfsVolumeWith(VolumeScan& scan, VolumeInfo& v, EntryPlacer& placer,
                                  void (*mark)(FoundEntryTable&, IProgressSink&) = MarkAndPrune,
                                  int threads = -1);

// The number of records a scan reads: allocated size of $MFT's data, no more
// than the volume holds, over the record size, rounded up.
uint64_t MftRecordCount(const NtfsVolume& volume);
// The bytes of the table that a scan reads: the allocated size, at most the volume's size.
uint64_t MftScannedBytes(const NtfsVolume& volume);

}  // namespace tvo::ntfs
