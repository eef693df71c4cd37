// Placeholders so that the libraries that call the NTFS engine link while it is
// being written; the NTFS engine replaces this file.
#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_scan.h"

namespace tvo {

int ScanNtfsVolume(VolumeInfo&) { return 8; }
int NtfsScanStatus() { return 8; }
int NtfsRecovery::Prepare(const FoundEntry&, const VolumeInfo&) { return 6; }
int NtfsRecovery::Copy(int) { return 60; }

}  // namespace tvo
