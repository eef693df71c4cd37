// The NTFS scan with a placer of the caller's choice (tests compare placers).
#pragma once

#include "fs/ntfs/entry_placer.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_scan.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo::ntfs {

inline constexpr size_t kScanBufferSize = 204800;
// Records are read in requests of about this many bytes: a buffer that stays in
// the processor's cache between requests, and that the kernel does not have to
// fault in page by page (a larger one was slower on small tables).
inline constexpr size_t kRecordChunkBytes = 256 * 1024;

// mark: the marking and pruning at the end (MarkAndPrune in the scan).
NtfsScanResult ScanNtfsVolumeWith(VolumeScan& scan, VolumeInfo& v, EntryPlacer& placer,
                                  void (*mark)(FoundEntryTable&, IProgressSink&) = MarkAndPrune);

// The number of records a scan reads: allocated size of $MFT's data, no more
// than the volume holds, over the record size, rounded up.
uint64_t MftRecordCount(const NtfsVolume& volume);
// The bytes of the table that a scan reads: the allocated size, at most the volume's size.
uint64_t MftScannedBytes(const NtfsVolume& volume);

}  // namespace tvo::ntfs
