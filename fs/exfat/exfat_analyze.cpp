#include "fs/exfat/exfat_analyze.h"

#include <algorithm>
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

namespace {

// The bytes of a span read as a source: the analysis over bytes in memory reads them
// as it reads a volume.
class SpanSource final : public SectorSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > bytes_.size() || len > bytes_.size() - off) return false;
    if (len) std::memcpy(buf, bytes_.data() + off, len);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// One copy of the boot region as read: the sectors that could not be read are
// zeros and marked missing.
struct RegionCopy {
  std::vector<uint8_t> bytes;
  std::vector<bool> missing;
  bool Whole() const { return std::find(missing.begin(), missing.end(), true) == missing.end(); }
};

// Reads the twelve sectors of 2^shift bytes from sector first on: in one request,
// and sector by sector when that fails, so that one bad sector costs only itself.
RegionCopy ReadRegionCopy(SectorSource& source, uint64_t first, uint8_t shift) {
  const size_t sectorBytes = size_t{1} << shift;
  RegionCopy copy;
  copy.bytes.assign(sectorBytes * kBootRegionSectors, 0);
  copy.missing.assign(kBootRegionSectors, false);
  if (source.ReadAt(first << shift, copy.bytes.data(), copy.bytes.size())) return copy;
  for (unsigned k = 0; k < kBootRegionSectors; ++k) {
    uint8_t* at = copy.bytes.data() + k * sectorBytes;
    if (!source.ReadAt((first + k) << shift, at, sectorBytes)) {
      std::memset(at, 0, sectorBytes);
      copy.missing[k] = true;
    }
  }
  return copy;
}

// The copy with the other copy's sectors in place of its missing ones.
RegionCopy Patched(RegionCopy copy, const RegionCopy& other) {
  const size_t sectorBytes = copy.bytes.size() / kBootRegionSectors;
  for (unsigned k = 0; k < kBootRegionSectors; ++k) {
    if (!copy.missing[k] || other.missing[k]) continue;
    std::memcpy(copy.bytes.data() + k * sectorBytes, other.bytes.data() + k * sectorBytes,
                sectorBytes);
    copy.missing[k] = false;
  }
  return copy;
}

bool ChecksOut(const RegionCopy& copy) {
  return copy.Whole() && ReadExfatBootRegion(copy.bytes).result == AnalyzeResult::kAnalyzed;
}

// The boot sector at sector `sector` for a sector size of 2^shift: it names exFAT
// and states that size.
bool BootSectorAt(SectorSource& source, uint64_t sector, uint8_t shift) {
  uint8_t head[512];
  return source.ReadAt(sector << shift, head, sizeof head) &&
         IsExfatBootSector(head, sizeof head) && head[kBytesPerSectorShift] == shift;
}

}  // namespace

std::vector<uint8_t> ChooseExfatBootRegion(SectorSource& source) {
  uint8_t first[512];
  const bool firstRead = source.ReadAt(0, first, sizeof first);
  const bool named = firstRead && IsExfatBootSector(first, sizeof first);
  // A first sector that names another file system is that one's: no backup of
  // exFAT's stands in for it.
  const std::vector<uint8_t> firstOnly(first, first + (firstRead ? sizeof first : 0));
  if (firstRead && !named) return firstOnly;
  const uint8_t stated = named ? first[kBytesPerSectorShift] : 0;
  // The sector size: the main boot sector's, else the one under which a backup boot
  // sector stands at sector 12 and states it.
  uint8_t shift = 0;
  if (stated >= kMinSectorShift && stated <= kMaxSectorShift) {
    shift = stated;
  } else {
    for (uint8_t s = kMinSectorShift; s <= kMaxSectorShift && shift == 0; ++s)
      if (BootSectorAt(source, kBootRegionSectors, s)) shift = s;
  }
  // No region to be had: the first sector as read names the file system (or not),
  // and the analysis refuses it.
  if (shift == 0) return firstOnly;

  const RegionCopy main = ReadRegionCopy(source, 0, shift);
  if (ChecksOut(main)) return main.bytes;
  const RegionCopy backup = ReadRegionCopy(source, kBootRegionSectors, shift);
  // The main region with the backup's sectors where its own cannot be read, then
  // the backup (a main region that does not check out was changed or damaged),
  // with the main's sectors where the backup's cannot be read.
  for (const RegionCopy& candidate : {Patched(main, backup), Patched(backup, main)})
    if (ChecksOut(candidate)) return candidate.bytes;
  // Neither holds: the analysis names what the main boot sector (or else the
  // backup's) names, and refuses it; a copy without all its sectors is not summed
  // (what stands for its missing sectors proves nothing).
  if (main.Whole()) return main.bytes;
  const auto firstSector = [shift](const RegionCopy& c) {
    return std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + (size_t{1} << shift));
  };
  if (!main.missing[0]) return firstSector(main);
  if (!backup.missing[0]) return firstSector(backup);
  return firstOnly;
}

AnalyzeResult AnalyzeExfatVolume(VolumeInfo& v, SectorSource* handle) {
  if (!handle) return AnalyzeResult::kUnsupported;
  const std::vector<uint8_t> region = ChooseExfatBootRegion(*handle);
  return AnalyzeExfatBootRegion(v, region.data(), region.size());
}

AnalyzeResult AnalyzeExfatBytes(VolumeInfo& v, std::span<const uint8_t> bytes) {
  SpanSource source(bytes);
  return AnalyzeExfatVolume(v, &source);
}

}  // namespace tvo
