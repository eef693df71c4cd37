#include "scan/volume_scan.h"

#include <algorithm>

namespace tvo {

VolumeScan::VolumeScan(FoundEntryTable& entries, DriveRegistry& drives, const ScanOptions& options)
    : entries_(entries), drives_(drives), options_(options) {
  m_sectorBuffer.assign(2048, 0);
}

VolumeScan::~VolumeScan() = default;

void VolumeScan::SizeSectorBuffer(uint32_t bytesPerSector) {
  m_sectorBuffer.assign(std::max<uint32_t>(bytesPerSector, 2048), 0);
}

}  // namespace tvo
