#include "fs/ntfs/ntfs_analyze.h"

#include <memory>

#include "fs/ntfs/ntfs_boot_layout.h"
#include "fs/ntfs/ntfs_geometry.h"
#include "io/byte_reader.h"
#include "volume/boot_fields.h"

namespace tvo {

namespace {

using boot::CopyText;
using boot::HasUsableGeometry;

constexpr uint32_t kMinMftRecordSize = 512;
constexpr uint32_t kMaxMftRecordSize = 65536;
// The largest NTFS cluster that is formatted (2 MiB).
constexpr uint32_t kMaxNtfsClusterBytes = 2u << 20;

// Bytes per MFT record from the signed byte at offset 64: n > 0 clusters, else
// 2^-n bytes. 0 when the size lies outside 512..65536.
uint32_t MftRecordSize(int8_t code, uint32_t bytesPerCluster) {
  uint64_t size;
  if (code > 0) {
    size = uint64_t{static_cast<uint8_t>(code)} * bytesPerCluster;
  } else {
    const int shift = -static_cast<int>(code);
    if (shift > 16) return 0;  // above 65536; a shift this wide would also be undefined
    size = uint64_t{1} << shift;
  }
  return size < kMinMftRecordSize || size > kMaxMftRecordSize ? 0 : static_cast<uint32_t>(size);
}

// The geometry as far as the boot sector's checks allow: a refused volume keeps what
// was read before the check that refused it, as the analysis prints it.
AnalyzeResult ReadGeometry(VolumeInfo& v, const ByteReader& r, ntfs::NtfsGeometry& g) {
  CopyText(r, boot::kOemName, boot::kOemNameLength, v.oemName);
  v.bytesPerSector = r.U16(boot::kBytesPerSector);
  v.sectorsPerCluster =
      static_cast<uint16_t>(NtfsSectorsPerCluster(r.U8(boot::kSectorsPerCluster)));
  g.totalSectors = r.U64(boot::kNtfsTotalSectors);
  g.mftStartCluster = r.U64(boot::kNtfsMftStartCluster);
  g.mftMirrorCluster = r.U64(boot::kNtfsMftMirrorCluster);
  v.sectorCount = g.totalSectors;
  v.clusterCount = v.sectorsPerCluster ? g.totalSectors / v.sectorsPerCluster : 0;
  if (!HasUsableGeometry(v)) return AnalyzeResult::kUnsupported;
  if (uint64_t{v.bytesPerSector} * v.sectorsPerCluster > kMaxNtfsClusterBytes)
    return AnalyzeResult::kUnsupported;
  v.bytesPerCluster = uint32_t{v.bytesPerSector} * v.sectorsPerCluster;
  const uint32_t recordSize =
      MftRecordSize(static_cast<int8_t>(r.U8(boot::kNtfsClustersPerMftRecord)), v.bytesPerCluster);
  if (recordSize == 0) return AnalyzeResult::kUnsupported;
  g.mftRecordSize = recordSize;
  return AnalyzeResult::kAnalyzed;
}

}  // namespace

uint32_t NtfsSectorsPerCluster(uint8_t code) {
  if (code <= 0x80) return code;
  // 0x81..0xFF: 2^(256 - code) sectors, 0xF4 = 2^12; wider shifts make no volume.
  const unsigned shift = 256u - code;
  return shift > 12 ? 0 : 1u << shift;
}

AnalyzeResult AnalyzeNtfsBootSector(VolumeInfo& v, const uint8_t* sector, uint32_t sectorSize) {
  v.fsName = "NTFS";
  ntfs::NtfsGeometry g;
  const AnalyzeResult r = ReadGeometry(v, ByteReader(sector, sectorSize), g);
  ntfs::SetNtfsGeometry(v, g);
  return r;
}

}  // namespace tvo

namespace tvo::ntfs {

const NtfsGeometry& NtfsGeometryOf(const VolumeInfo& v) {
  static const NtfsGeometry kNone;
  const auto* g = dynamic_cast<const NtfsGeometry*>(v.geometry.get());
  return g ? *g : kNone;
}

void SetNtfsGeometry(VolumeInfo& v, const NtfsGeometry& g) {
  v.geometry = std::make_shared<const NtfsGeometry>(g);
}

}  // namespace tvo::ntfs
