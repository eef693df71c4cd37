#include "fs/exfat/exfat_volume.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fs/exfat/entry_layout.h"
#include "io/byte_reader.h"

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

uint32_t ClusterEndOnSource(const ExfatGeometry& g, const SectorSource& s) {
  const uint64_t sectors = s.Size() >> g.bytesPerSectorShift;
  if (sectors <= g.clusterHeapOffset) return 2;
  const uint64_t clusters = (sectors - g.clusterHeapOffset) >> g.sectorsPerClusterShift;
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{g.clusterCount}, clusters) + 2);
}

}  // namespace

uint64_t ExtentClusters(const ClusterExtents& extents) {
  uint64_t n = 0;
  for (const ClusterExtent& e : extents) n += e.count;
  return n;
}

ExfatVolume::ExfatVolume(const ExfatGeometry& g, std::shared_ptr<SectorSource> source)
    : g_(g), source_(std::move(source)) {
  end_ = ClusterEndOnSource(g_, *source_);
}

std::shared_ptr<ExfatVolume> ExfatVolume::Open(const ExfatGeometry& g,
                                               std::shared_ptr<SectorSource> source) {
  if (!source || !g.laidOut || g.bytesPerCluster == 0 || g.clusterCount == 0) return nullptr;
  std::shared_ptr<ExfatVolume> vol(new (std::nothrow) ExfatVolume(g, std::move(source)));
  if (!vol || !vol->LoadBitmap()) return nullptr;
  return vol;
}

bool ExfatVolume::ReadBytes(uint64_t offset, void* out, size_t len) {
  if (len == 0) return true;
  return source_->ReadAt(offset, out, len);
}

uint64_t ExfatVolume::ClusterSector(uint32_t c) const {
  if (c < 2) return 0;
  return g_.clusterHeapOffset + (uint64_t{c - 2} << g_.sectorsPerClusterShift);
}

uint64_t ExfatVolume::ClusterCountFor(uint64_t bytes) const {
  const uint64_t bpc = g_.bytesPerCluster;
  return bytes / bpc + (bytes % bpc != 0 ? 1 : 0);
}

bool ExfatVolume::ReadClusters(uint32_t first, uint32_t count, uint8_t* out) {
  if (count == 0) return true;
  if (!IsCluster(first) || uint64_t{first} + count > end_) return false;
  return ReadBytes(ClusterOffset(first), out,
                   static_cast<size_t>(uint64_t{count} * g_.bytesPerCluster));
}

uint32_t ExfatVolume::FatEntry(uint32_t c) {
  const uint64_t limit = g_.ClusterLimit();
  if (c >= limit) return 0;
  std::lock_guard lock(fatMutex_);
  const uint64_t perChunk = kFatChunkBytes / 4;
  const uint64_t first = c / perChunk * perChunk;
  if (first != fatChunkFirst_) {
    const uint64_t entries = std::min<uint64_t>(perChunk, limit - first);
    fatChunk_.assign(static_cast<size_t>(entries * 4), 0);
    const uint64_t tableOffset = uint64_t{g_.ActiveFatSector()} << g_.bytesPerSectorShift;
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

uint64_t ExfatVolume::NextWithState(uint64_t c, bool free) const {
  // A whole byte of the other state is passed at once: bitmaps are mostly runs.
  const uint8_t skipped = free ? 0xFF : 0x00;
  while (c < end_) {
    const uint64_t bit = c - 2;
    const size_t byte = static_cast<size_t>(bit / 8);
    if (byte >= bitmap_.size()) return end_;
    if (bit % 8 == 0 && bitmap_[byte] == skipped) {
      c += 8;
      continue;
    }
    const bool isFree = (bitmap_[byte] & (1u << (bit % 8))) == 0;
    if (isFree == free) return c;
    ++c;
  }
  return end_;
}

size_t ExfatVolume::FreeExtents(uint64_t from, size_t maxExtents, ClusterExtents* out) const {
  size_t added = 0;
  uint64_t c = std::max<uint64_t>(from, 2);
  while (added < maxExtents) {
    c = NextWithState(c, true);
    if (c >= end_) break;
    const uint64_t runEnd = NextWithState(c, false);
    out->push_back({c, runEnd - c});
    ++added;
    c = runEnd;
  }
  return added;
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
    if (next >= kExfatEndOfChainMin) return true;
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
  if (!WholeChain(g_.rootCluster, kRootFolderMaxBytes / g_.bytesPerCluster + 1, &root))
    return false;
  std::vector<uint8_t> cluster(g_.bytesPerCluster);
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
        if ((r.U8(off + kBitmapFlags) & 1) != g_.activeFat) continue;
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
    bytes.resize(static_cast<size_t>(clusters * g_.bytesPerCluster));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t at = 0;
  for (const ClusterExtent& e : where) {
    if (!ReadClusters(e.first, e.count, bytes.data() + at)) return false;
    at += static_cast<size_t>(uint64_t{e.count} * g_.bytesPerCluster);
  }
  bytes.resize(static_cast<size_t>(readBytes));
  bytes.resize(static_cast<size_t>(needBytes), 0xFF);
  bitmap_ = std::move(bytes);
  return true;
}

}  // namespace tvo
