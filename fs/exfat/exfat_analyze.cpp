#include "fs/exfat/exfat_analyze.h"

#include <cstring>
#include <vector>

#include "io/byte_reader.h"
#include "fs/exfat/exfat_boot_layout.h"
#include "volume/sector_io.h"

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

void TakeFields(VolumeInfo& v, const ByteReader& r) {
  std::memset(v.oemName, 0, sizeof v.oemName);
  r.CopyBytes(kFileSystemName, v.oemName, kFileSystemNameLength);
  v.exfatVolumeLength = r.U64(kVolumeLength);
  v.exfatFatOffset = r.U32(kFatOffset);
  v.exfatFatLength = r.U32(kFatLength);
  v.exfatClusterHeapOffset = r.U32(kClusterHeapOffset);
  v.exfatClusterCount = r.U32(kClusterCount);
  v.rootCluster = r.U32(kFirstClusterOfRoot);
  v.volumeId = r.U32(kVolumeSerialNumber);
  v.exfatRevision = r.U16(kFileSystemRevision);
  v.exfatVolumeFlags = r.U16(kVolumeFlags);
  v.exfatBytesPerSectorShift = r.U8(kBytesPerSectorShift);
  v.exfatSectorsPerClusterShift = r.U8(kSectorsPerClusterShift);
  v.fatCount = r.U8(kNumberOfFats);
  v.biosDriveNumber = r.U8(kDriveSelect);
}

// The geometry the engine computes with; false when the boot sector describes no
// volume that the format allows (or one whose numbers would wrap).
bool ComputeLayout(VolumeInfo& v) {
  const uint8_t bps = v.exfatBytesPerSectorShift;
  const uint8_t spc = v.exfatSectorsPerClusterShift;
  if (bps < kMinSectorShift || bps > kMaxSectorShift || spc > kMaxClusterShift - bps) return false;
  if (v.fatCount != 1 && v.fatCount != 2) return false;
  if (v.exfatClusterCount == 0 || v.exfatClusterCount > kMaxClusterCount) return false;
  if (v.rootCluster < 2 || v.rootCluster > uint64_t{v.exfatClusterCount} + 1) return false;
  // The tables lie before the heap, the heap inside the volume.
  const uint64_t tablesEnd = uint64_t{v.exfatFatOffset} + uint64_t{v.exfatFatLength} * v.fatCount;
  if (v.exfatFatOffset == 0 || tablesEnd > v.exfatClusterHeapOffset) return false;
  if (uint64_t{v.exfatFatLength} << bps < (uint64_t{v.exfatClusterCount} + 2) * 4) return false;
  const uint64_t heapSectors = uint64_t{v.exfatClusterCount} << spc;
  if (v.exfatClusterHeapOffset + heapSectors > v.exfatVolumeLength) return false;

  v.bytesPerSector = static_cast<uint16_t>(1u << bps);
  const uint32_t sectorsPerCluster = 1u << spc;
  v.sectorsPerCluster = sectorsPerCluster <= 255 ? static_cast<uint8_t>(sectorsPerCluster) : 0;
  v.bytesPerCluster = 1u << (bps + spc);
  v.activeFat = (v.exfatVolumeFlags & 1) && v.fatCount == 2 ? 1 : 0;
  v.fatMirrored = false;
  v.firstFatSector = v.exfatFatOffset;
  v.activeFatSector = v.exfatFatOffset + v.activeFat * v.exfatFatLength;
  v.sectorsPerFat = v.exfatFatLength;
  v.firstDataSector = v.exfatClusterHeapOffset;
  v.totalSectors =
      v.exfatVolumeLength > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v.exfatVolumeLength);
  v.clusterLimit = v.exfatClusterCount + 2;
  v.entryMask = 0xFFFFFFFF;
  v.badClusterMark = 0xFFFFFFF7;
  v.minCluster = 2;
  v.maxCluster = v.exfatClusterCount + 1;
  v.endOfChainMin = 0xFFFFFFF8;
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

AnalyzeResult AnalyzeExfatBootRegion(VolumeInfo& v, const uint8_t* region, size_t size) {
  if (!IsExfatBootSector(region, size)) {
    v.fsName = "unknown";
    return AnalyzeResult::kUnsupported;
  }
  v.fsName = "exFAT";
  const ByteReader r(region, size);
  TakeFields(v, r);
  const uint8_t shift = v.exfatBytesPerSectorShift;
  if (shift < kMinSectorShift || shift > kMaxSectorShift) return AnalyzeResult::kUnsupported;
  const size_t sectorBytes = size_t{1} << shift;
  if (size < sectorBytes * kBootRegionSectors) return AnalyzeResult::kUnsupported;

  // Sector 11 repeats the checksum of sectors 0..10 in every 32-bit word.
  const uint32_t sum = ExfatBootChecksum(region, sectorBytes);
  v.exfatBootChecksum = sum;
  const ByteReader stored = r.Sub(sectorBytes * kChecksummedSectors, sectorBytes);
  for (size_t off = 0; off + 4 <= sectorBytes; off += 4)
    if (stored.U32(off) != sum) return AnalyzeResult::kUnsupported;
  return ComputeLayout(v) ? AnalyzeResult::kAnalyzed : AnalyzeResult::kUnsupported;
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
