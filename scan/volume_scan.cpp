/*
 * Binds a scan to its caller's table, registry and options, which must outlive it.
 */
#include "scan/volume_scan.h"

namespace tvo {

VolumeScan::VolumeScan(FoundEntryTable& entries, DriveRegistry& drives, const ScanOptions& options)
    : entries_(entries), drives_(drives), options_(options) {}

VolumeScan::~VolumeScan() = default;

}  // namespace tvo
