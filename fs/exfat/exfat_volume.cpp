#include "fs/exfat/exfat_volume.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fs/exfat/entry_layout.h"
#include "io/byte_reader.h"
#include "fs/exfat/exfat_state.h"
#include "scan/volume_scan.h"

namespace tvo {

namespace {

using namespace exfatdir;

constexpr uint32_t kFatChunkBytes = 64 * 1024;
// The root folder's chain is followed at most this far when the bitmap is looked for.
constexpr uint64_t kRootFolderMaxBytes = 64ull << 20;

void AppendCluster(ClusterExtents* out, uint32_t c) {
  if (!out->empty() && out->back().first + out->back().count == c && out->back().count < UINT32_MAX)
    ++out->back().count;
  else
    out->push_back({c, 1});
}

uint32_t ClusterEndOnSource(const VolumeInfo& v, const SectorSource& s) {
  const uint64_t sectors = s.Size() >> v.exfatBytesPerSectorShift;
  if (sectors <= v.exfatClusterHeapOffset) return 2;
  const uint64_t clusters = (sectors - v.exfatClusterHeapOffset) >> v.exfatSectorsPerClusterShift;
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{v.exfatClusterCount}, clusters) + 2);
}

}  // namespace

uint64_t ExtentClusters(const ClusterExtents& extents) {
  uint64_t n = 0;
  for (const ClusterExtent& e : extents) n += e.count;
  return n;
}

ExfatVolume::ExfatVolume(const VolumeInfo& v, std::shared_ptr<SectorSource> source)
    : v_(v), source_(std::move(source)) {
  end_ = ClusterEndOnSource(v_, *source_);
}

std::shared_ptr<ExfatVolume> ExfatVolume::Open(const VolumeInfo& v,
                                               std::shared_ptr<SectorSource> source) {
  if (!source || v.fsName != "exFAT" || v.bytesPerCluster == 0 || v.exfatClusterCount == 0)
    return nullptr;
  std::shared_ptr<ExfatVolume> vol(new (std::nothrow) ExfatVolume(v, std::move(source)));
  if (!vol || !vol->LoadBitmap()) return nullptr;
  return vol;
}

bool ExfatVolume::ReadBytes(uint64_t offset, void* out, size_t len) {
  if (len == 0) return true;
  return source_->ReadAt(offset, out, len);
}

uint64_t ExfatVolume::ClusterSector(uint32_t c) const {
  if (c < 2) return 0;
  return v_.exfatClusterHeapOffset + (uint64_t{c - 2} << v_.exfatSectorsPerClusterShift);
}

uint64_t ExfatVolume::ClusterCountFor(uint64_t bytes) const {
  const uint64_t bpc = v_.bytesPerCluster;
  return bytes / bpc + (bytes % bpc != 0 ? 1 : 0);
}

bool ExfatVolume::ReadClusters(uint32_t first, uint32_t count, uint8_t* out) {
  if (count == 0) return true;
  if (!IsCluster(first) || uint64_t{first} + count > end_) return false;
  return ReadBytes(ClusterOffset(first), out,
                   static_cast<size_t>(uint64_t{count} * v_.bytesPerCluster));
}

uint32_t ExfatVolume::FatEntry(uint32_t c) {
  if (c >= v_.clusterLimit) return 0;
  std::lock_guard lock(fatMutex_);
  const uint64_t perChunk = kFatChunkBytes / 4;
  const uint64_t first = c / perChunk * perChunk;
  if (first != fatChunkFirst_) {
    const uint64_t entries = std::min<uint64_t>(perChunk, uint64_t{v_.clusterLimit} - first);
    fatChunk_.assign(static_cast<size_t>(entries * 4), 0);
    const uint64_t tableOffset = uint64_t{v_.activeFatSector} << v_.exfatBytesPerSectorShift;
    if (!ReadBytes(tableOffset + first * 4, fatChunk_.data(), fatChunk_.size())) {
      fatChunkFirst_ = UINT64_MAX;
      // A chunk that cannot be read whole: the entry alone decides.
      uint8_t one[4];
      if (!ReadBytes(tableOffset + uint64_t{c} * 4, one, 4)) return 0;
      return ByteReader(one, 4).U32(0);
    }
    fatChunkFirst_ = first;
  }
  return ByteReader(fatChunk_.data(), fatChunk_.size()).U32(static_cast<size_t>((c - first) * 4));
}

bool ExfatVolume::IsFree(uint32_t c) const {
  if (!IsCluster(c)) return false;
  const uint64_t bit = c - 2;
  if (bit / 8 >= bitmap_.size()) return false;
  return (bitmap_[static_cast<size_t>(bit / 8)] & (1u << (bit % 8))) == 0;
}

bool ExfatVolume::AllFree(const ClusterExtents& extents) const {
  for (const ClusterExtent& e : extents)
    for (uint64_t c = e.first; c < uint64_t{e.first} + e.count; ++c)
      if (!IsFree(static_cast<uint32_t>(c))) return false;
  return true;
}

uint64_t ExfatVolume::FreeCount() const {
  uint64_t n = 0;
  for (uint32_t c = 2; c < end_; ++c)
    if (IsFree(c)) ++n;
  return n;
}

bool ExfatVolume::ContiguousRun(uint32_t first, uint64_t clusterCount, ClusterExtents* out) const {
  out->clear();
  if (clusterCount == 0) return true;
  if (!IsCluster(first)) return false;
  const uint64_t available = end_ - uint64_t{first};
  const uint64_t n = std::min(clusterCount, available);
  out->push_back({first, static_cast<uint32_t>(n)});
  return n == clusterCount;
}

bool ExfatVolume::FatChain(uint32_t first, uint64_t clusterCount, bool requireFree,
                           ClusterExtents* out) {
  out->clear();
  if (clusterCount == 0) return true;
  // A chain longer than the clusters on the source loops or leaves it.
  if (clusterCount > end_ - 2) return false;
  uint32_t c = first;
  for (uint64_t k = 0; k < clusterCount; ++k) {
    if (!IsCluster(c) || (requireFree && !IsFree(c))) return false;
    AppendCluster(out, c);
    if (k + 1 < clusterCount) c = FatEntry(c);
  }
  return true;
}

bool ExfatVolume::WholeChain(uint32_t first, uint64_t maxClusters, ClusterExtents* out) {
  out->clear();
  uint32_t c = first;
  const uint64_t limit = std::min<uint64_t>(maxClusters, end_ - 2);
  for (uint64_t k = 0; k < limit; ++k) {
    // A link out of the volume (a damaged or unreadable table) ends the chain there.
    if (!IsCluster(c)) return !out->empty();
    AppendCluster(out, c);
    const uint32_t next = FatEntry(c);
    if (next >= v_.endOfChainMin) return true;
    c = next;
  }
  // Longer than allowed: what was gathered is kept, the rest is not followed.
  return !out->empty();
}

bool ExfatVolume::FreeClustersFrom(uint32_t first, uint64_t clusterCount, bool wrap,
                                   ClusterExtents* out) const {
  out->clear();
  if (clusterCount == 0) return true;
  if (!IsCluster(first)) return false;
  uint64_t found = 0;
  for (uint32_t c = first; c < end_ && found < clusterCount; ++c)
    if (IsFree(c)) {
      AppendCluster(out, c);
      ++found;
    }
  for (uint32_t c = 2; wrap && c < first && found < clusterCount; ++c)
    if (IsFree(c)) {
      AppendCluster(out, c);
      ++found;
    }
  return found == clusterCount;
}

bool ExfatVolume::AllocationClusters(const ExfatAllocation& a, uint64_t clusterCount,
                                     ClusterExtents* out) {
  if (a.noFatChain) return ContiguousRun(a.firstCluster, clusterCount, out);
  if (FatChain(a.firstCluster, clusterCount, a.deleted, out)) return true;
  if (!a.deleted) return false;
  return FreeClustersFrom(a.firstCluster, clusterCount, false, out);
}

bool ExfatVolume::LoadBitmap() {
  // The root folder names the bitmap; its entries come first, in its first cluster.
  ClusterExtents root;
  if (!WholeChain(v_.rootCluster, kRootFolderMaxBytes / v_.bytesPerCluster + 1, &root))
    return false;
  std::vector<uint8_t> cluster(v_.bytesPerCluster);
  bool found = false;
  uint32_t bitmapFirst = 0;
  uint64_t bitmapLength = 0;
  for (const ClusterExtent& e : root) {
    for (uint64_t c = e.first; c < uint64_t{e.first} + e.count && !found; ++c) {
      if (!ReadClusters(static_cast<uint32_t>(c), 1, cluster.data())) return false;
      const ByteReader r(cluster.data(), cluster.size());
      for (size_t off = 0; off + kEntrySize <= cluster.size(); off += kEntrySize) {
        const uint8_t type = r.U8(off + kEntryType);
        if (type == kEndOfFolder) break;
        if (type != kBitmapEntry) continue;
        // With two tables, each has a bitmap: take the one of the active table.
        if ((r.U8(off + kBitmapFlags) & 1) != v_.activeFat) continue;
        bitmapFirst = r.U32(off + kFirstCluster);
        bitmapLength = r.U64(off + kDataLength);
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (!found) return false;

  // One bit per cluster; only the clusters on the source are read, and no more
  // than the bitmap's own length: clusters past it count as in use.
  const uint64_t needBytes = (uint64_t{end_} - 2 + 7) / 8;
  const uint64_t readBytes = std::min(bitmapLength, needBytes);
  const uint64_t clusters = ClusterCountFor(readBytes);
  ClusterExtents where;
  // The bitmap is written in one piece; a table that does not link it is read on.
  if (!FatChain(bitmapFirst, clusters, false, &where) &&
      !ContiguousRun(bitmapFirst, clusters, &where))
    return false;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(clusters * v_.bytesPerCluster));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t at = 0;
  for (const ClusterExtent& e : where) {
    if (!ReadClusters(e.first, e.count, bytes.data() + at)) return false;
    at += static_cast<size_t>(uint64_t{e.count} * v_.bytesPerCluster);
  }
  bytes.resize(static_cast<size_t>(readBytes));
  bytes.resize(static_cast<size_t>(needBytes), 0xFF);
  bitmap_ = std::move(bytes);
  return true;
}

namespace {

bool SameGeometry(const VolumeInfo& a, const VolumeInfo& b) {
  return a.driveLetter == b.driveLetter && a.exfatVolumeLength == b.exfatVolumeLength &&
         a.exfatClusterHeapOffset == b.exfatClusterHeapOffset &&
         a.exfatClusterCount == b.exfatClusterCount && a.rootCluster == b.rootCluster;
}

}  // namespace

std::shared_ptr<ExfatVolume> KeptExfatVolume(VolumeScan& scan) {
  if (!scan.m_pVolume || !scan.source) return nullptr;
  ExfatScanState& k = EngineStateOf<ExfatScanState>(scan);
  std::lock_guard lock(k.mutex);
  if (k.volume && k.raw == scan.source.get() && !k.source.expired() &&
      SameGeometry(k.info, *scan.m_pVolume))
    return k.volume;
  k.volume = ExfatVolume::Open(*scan.m_pVolume, scan.source);
  k.source = scan.source;
  k.raw = scan.source.get();
  k.info = *scan.m_pVolume;
  return k.volume;
}

void ResetKeptExfatVolume(VolumeScan& scan) {
  ExfatScanState& k = EngineStateOf<ExfatScanState>(scan);
  std::lock_guard lock(k.mutex);
  k.volume.reset();
  k.source.reset();
  k.raw = nullptr;
}

}  // namespace tvo
