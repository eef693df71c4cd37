#include "fs/exfat/exfat_analyze.h"

#include <cstring>
#include <memory>
#include <vector>

#include "fs/exfat/exfat_boot_layout.h"
#include "io/byte_reader.h"

namespace tvo {

namespace {

using namespace exfatboot;

constexpr uint8_t kMinSectorShift = 9;    // 512 bytes
constexpr uint8_t kMaxSectorShift = 12;   // 4096 bytes
constexpr uint8_t kMaxClusterShift = 25;  // 32 MiB clusters
// The highest cluster count the format allows (cluster numbers end at 0xFFFFFFF6).
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;

bool IsSkippedByChecksum(size_t i) {
  for (size_t s : kChecksumSkipped)
    if (i == s) return true;
  return false;
}

void TakeFields(const ByteReader& r, ExfatBootRegion* out) {
  ExfatGeometry& g = out->geometry;
  r.CopyBytes(kFileSystemName, g.fileSystemName, kFileSystemNameLength);
  g.volumeLength = r.U64(kVolumeLength);
  g.fatOffset = r.U32(kFatOffset);
  g.fatLength = r.U32(kFatLength);
  g.clusterHeapOffset = r.U32(kClusterHeapOffset);
  g.clusterCount = r.U32(kClusterCount);
  g.rootCluster = r.U32(kFirstClusterOfRoot);
  out->volumeSerial = r.U32(kVolumeSerialNumber);
  g.revision = r.U16(kFileSystemRevision);
  g.volumeFlags = r.U16(kVolumeFlags);
  g.bytesPerSectorShift = r.U8(kBytesPerSectorShift);
  g.sectorsPerClusterShift = r.U8(kSectorsPerClusterShift);
  g.fatCount = r.U8(kNumberOfFats);
  g.driveSelect = r.U8(kDriveSelect);
}

// The geometry the engine computes with; false when the boot sector describes no
// volume that the format allows (or one whose numbers would wrap).
bool ComputeLayout(ExfatGeometry& g) {
  const uint8_t bps = g.bytesPerSectorShift;
  const uint8_t spc = g.sectorsPerClusterShift;
  if (bps < kMinSectorShift || bps > kMaxSectorShift || spc > kMaxClusterShift - bps) return false;
  if (g.fatCount != 1 && g.fatCount != 2) return false;
  if (g.clusterCount == 0 || g.clusterCount > kMaxClusterCount) return false;
  if (g.rootCluster < 2 || g.rootCluster > uint64_t{g.clusterCount} + 1) return false;
  // The tables lie before the heap, the heap inside the volume.
  const uint64_t tablesEnd = uint64_t{g.fatOffset} + uint64_t{g.fatLength} * g.fatCount;
  if (g.fatOffset == 0 || tablesEnd > g.clusterHeapOffset) return false;
  if (uint64_t{g.fatLength} << bps < (uint64_t{g.clusterCount} + 2) * 4) return false;
  const uint64_t heapSectors = uint64_t{g.clusterCount} << spc;
  if (g.clusterHeapOffset + heapSectors > g.volumeLength) return false;

  g.bytesPerCluster = 1u << (bps + spc);
  g.activeFat = (g.volumeFlags & 1) && g.fatCount == 2 ? 1 : 0;
  g.laidOut = true;
  return true;
}

}  // namespace

bool IsExfatBootSector(const uint8_t* sector, size_t size) {
  return sector != nullptr && size >= kFileSystemName + kFileSystemNameLength &&
         std::memcmp(sector + kFileSystemName, "EXFAT   ", kFileSystemNameLength) == 0;
}

uint32_t ExfatBootChecksum(const uint8_t* region, size_t sectorBytes) {
  uint32_t sum = 0;
  const size_t n = sectorBytes * kChecksummedSectors;
  for (size_t i = 0; i < n; ++i) {
    if (IsSkippedByChecksum(i)) continue;
    sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
  }
  return sum;
}

ExfatBootRegion ReadExfatBootRegion(std::span<const uint8_t> region) {
  ExfatBootRegion out;
  if (!IsExfatBootSector(region.data(), region.size())) return out;
  out.named = true;
  const ByteReader r(region.data(), region.size());
  TakeFields(r, &out);
  const uint8_t shift = out.geometry.bytesPerSectorShift;
  if (shift < kMinSectorShift || shift > kMaxSectorShift) return out;
  const size_t sectorBytes = size_t{1} << shift;
  if (region.size() < sectorBytes * kBootRegionSectors) return out;

  // Sector 11 repeats the checksum of sectors 0..10 in every 32-bit word.
  const uint32_t sum = ExfatBootChecksum(region.data(), sectorBytes);
  out.geometry.bootChecksum = sum;
  const ByteReader stored = r.Sub(sectorBytes * kChecksummedSectors, sectorBytes);
  for (size_t off = 0; off + 4 <= sectorBytes; off += 4)
    if (stored.U32(off) != sum) return out;
  if (ComputeLayout(out.geometry)) out.result = AnalyzeResult::kAnalyzed;
  return out;
}

AnalyzeResult AnalyzeExfatBootRegion(VolumeInfo& v, const uint8_t* region, size_t size) {
  const ExfatBootRegion boot =
      ReadExfatBootRegion(std::span<const uint8_t>(region, region ? size : 0));
  if (!boot.named) {
    v.fsName = "unknown";
    v.geometry.reset();
    return AnalyzeResult::kUnsupported;
  }
  v.fsName = "exFAT";
  v.volumeId = boot.volumeSerial;
  const ExfatGeometry& g = boot.geometry;
  if (g.laidOut) {
    v.bytesPerSector = static_cast<uint16_t>(1u << g.bytesPerSectorShift);
    const uint32_t sectorsPerCluster = 1u << g.sectorsPerClusterShift;
    // More than 255 sectors do not fit the FAT-sized field: the shift is what counts.
    v.sectorsPerCluster = sectorsPerCluster <= 255 ? static_cast<uint16_t>(sectorsPerCluster) : 0;
    v.bytesPerCluster = g.bytesPerCluster;
    v.sectorCount = g.volumeLength;
    v.clusterCount = g.clusterCount;
  }
  v.geometry = std::make_shared<const ExfatGeometry>(g);
  return boot.result;
}

AnalyzeResult AnalyzeExfatVolume(VolumeInfo& v, SectorSource* handle) {
  if (!handle) return AnalyzeResult::kUnsupported;
  uint8_t first[512];
  if (!handle->ReadAt(0, first, sizeof first)) return AnalyzeResult::kUnsupported;
  const uint8_t shift = first[kBytesPerSectorShift];
  if (shift < kMinSectorShift || shift > kMaxSectorShift) {
    // Name the file system, then refuse the geometry.
    return AnalyzeExfatBootRegion(v, first, sizeof first);
  }
  std::vector<uint8_t> region((size_t{1} << shift) * kBootRegionSectors);
  // A source shorter than the region: named, and refused as too short.
  if (!handle->ReadAt(0, region.data(), region.size()))
    return AnalyzeExfatBootRegion(v, first, sizeof first);
  return AnalyzeExfatBootRegion(v, region.data(), region.size());
}

}  // namespace tvo
