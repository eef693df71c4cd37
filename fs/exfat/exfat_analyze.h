// The analysis of an exFAT boot region: the pure reading of its bytes into the
// engine's geometry, and what the analysis puts into a volume's descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fs/exfat/exfat_geometry.h"
#include "io/sector_source.h"
#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

// True when the sector names the exFAT file system ("EXFAT   " at offset 3).
bool IsExfatBootSector(const uint8_t* sector, size_t size);

// The checksum of the boot region over its first eleven sectors of 2^shift bytes.
uint32_t ExfatBootChecksum(const uint8_t* region, size_t sectorBytes);

// What a boot region says.
struct ExfatBootRegion {
  bool named = false;  // the boot sector names exFAT: the fields below were read
  AnalyzeResult result = AnalyzeResult::kUnsupported;
  uint32_t volumeSerial = 0;
  // As far as it was read; laidOut once the checksum and the geometry hold.
  ExfatGeometry geometry;
};

// Reads the boot region (at least twelve sectors of the size the boot sector states,
// from sector 0). kAnalyzed when the name, the checksum and the geometry hold;
// kUnsupported otherwise, or when the region is too short.
ExfatBootRegion ReadExfatBootRegion(std::span<const uint8_t> region);

// Analyses the boot region into v: fsName "exFAT", the serial, the shared geometry
// once the region holds, and the engine's geometry as far as it was read (fsName
// stays "exFAT" when only the name was right). A sector that does not name exFAT:
// fsName "unknown", no geometry.
AnalyzeResult AnalyzeExfatBootRegion(VolumeInfo& v, const uint8_t* region, size_t size);

// The boot region the analysis takes from the source (twelve sectors): the main
// region (sectors 0..11) when it can be read and checks out (name, checksum,
// geometry); else the backup region (sectors 12..23) stands in, each copy's
// unreadable sectors taken from the other. Where no copy holds, what names the
// file system (the main region, its first sector or the backup region, as far as
// they can be read), which the analysis then refuses; empty when nothing can be
// read.
std::vector<uint8_t> ChooseExfatBootRegion(SectorSource& source);

// Analyses the boot region that ChooseExfatBootRegion takes from the handle;
// kUnsupported when there is none.
AnalyzeResult AnalyzeExfatVolume(VolumeInfo& v, SectorSource* handle);

// The same analysis over bytes in memory from sector 0.
AnalyzeResult AnalyzeExfatBytes(VolumeInfo& v, std::span<const uint8_t> bytes);

}  // namespace tvo
