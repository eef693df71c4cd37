/*
 * Reads the clusters, the allocation table and the allocation bitmap of an exFAT volume and gives
 * cluster lists as merged extents. Open first settles end_, the limit of the clusters that the
 * source reaches, then loads the bitmap, normally found through the root folder; without a bitmap
 * there is no volume. Afterwards the free-space queries work on that bitmap in memory, while the
 * chain queries fetch links through FatEntry, which keeps one chunk of the table under fatMutex_.
 * Reads of the volume's structures go around bad sectors, put a fill byte in their place and note
 * them in unreadable_.
 */
#include "fs/exfat/exfat_volume.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fs/exfat/entry_layout.h"
#include "io/byte_reader.h"

namespace tvo {

namespace {

using namespace exfatdir;

// One chunk holds 16384 table entries of 4 bytes.
constexpr uint32_t kFatChunkBytes = 64 * 1024;
// The root folder's chain is followed at most this far when the bitmap is looked for.
constexpr uint64_t kRootFolderMaxBytes = 64ull << 20;

// Extends the last extent when c directly follows it: 5, 6, 7, 9 become {5, 3} and {9, 1}. The
// order of the calls is kept, so a chain that jumps back starts a new extent.
void AppendCluster(ClusterExtents* out, uint32_t c) {
  if (!out->empty() && out->back().first + out->back().count == c && out->back().count < UINT32_MAX)
    ++out->back().count;
  else
    out->push_back({c, 1});
}

// Counts only whole clusters on the source. With the heap at sector 2048, 8 sectors per cluster
// and 10050 sectors in all, 8002 >> 3 gives 1000 clusters and an end of 1002, unless clusterCount
// is smaller. An end of 2 means that there is no cluster at all.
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

// Splits a failed span at a sector boundary and tries both halves. With 8 sectors from offset 0
// and sector 5 bad, 0-7 fails, 0-3 is read, 4-7 and 4-5 fail, 4 is read, 5 is filled and 6-7 is
// read: seven requests.
uint64_t ReadAroundBadSectors(SectorSource& source, uint64_t offset, uint8_t* out, size_t len,
                              uint32_t sectorBytes, uint8_t fill, std::vector<ByteRun>* bad) {
  if (len == 0) return 0;
  if (sectorBytes == 0) sectorBytes = 512;
  uint64_t lost = 0;
  // The spans still to read, the earliest on top: the bad runs come out in order.
  std::vector<ByteRun> pending{{offset, len}};
  while (!pending.empty()) {
    const ByteRun r = pending.back();
    pending.pop_back();
    uint8_t* at = out + (r.offset - offset);
    if (source.ReadAt(r.offset, at, static_cast<size_t>(r.length))) continue;
    const uint64_t firstSector = r.offset / sectorBytes;
    const uint64_t lastSector = (r.offset + r.length - 1) / sectorBytes;
    if (firstSector == lastSector) {
      std::memset(at, fill, static_cast<size_t>(r.length));
      lost += r.length;
      if (bad) {
        if (!bad->empty() && bad->back().offset + bad->back().length == r.offset)
          bad->back().length += r.length;
        else
          bad->push_back(r);
      }
      continue;
    }
    // The span touches at least two sectors here, so mid lies strictly inside it, even when the
    // span starts within a sector. Both halves are therefore non-empty and the splitting comes to
    // an end.
    const uint64_t mid = (firstSector + (lastSector - firstSector + 1) / 2) * sectorBytes;
    pending.push_back({mid, r.offset + r.length - mid});
    pending.push_back({r.offset, mid - r.offset});
  }
  return lost;
}

void UnreadableRuns::Note(uint64_t first, uint64_t count) {
  if (count == 0) return;
  const uint64_t last = first + count;
  uint64_t added = 0;
  {
    std::lock_guard lock(mutex_);
    uint64_t begin = first, end = last, known = 0;
    // Every run that overlaps or touches [first, last) is merged into one.
    auto it = runs_.upper_bound(first);
    // Stored runs never touch each other, so at most one run that begins at or before first can
    // reach it.
    if (it != runs_.begin() && std::prev(it)->second >= first) --it;
    while (it != runs_.end() && it->first <= last) {
      const uint64_t lo = std::max(it->first, first), hi = std::min(it->second, last);
      if (hi > lo) known += hi - lo;
      begin = std::min(begin, it->first);
      end = std::max(end, it->second);
      it = runs_.erase(it);
    }
    runs_[begin] = end;
    // Noting [15, 25) over a stored [10, 20) gives known 5 and added 5, and leaves the single run
    // [10, 25).
    added = count - known;
    count_ += added;
  }
  if (total_ && added > 0) total_->fetch_add(added);
}

uint64_t UnreadableRuns::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

ExfatVolume::ExfatVolume(const ExfatGeometry& g, std::shared_ptr<SectorSource> source,
                         std::shared_ptr<UnreadableRuns> unreadable)
    : g_(g), source_(std::move(source)), unreadable_(std::move(unreadable)) {
  end_ = ClusterEndOnSource(g_, *source_);
}

std::shared_ptr<ExfatVolume> ExfatVolume::Open(const ExfatGeometry& g,
                                               std::shared_ptr<SectorSource> source,
                                               std::shared_ptr<UnreadableRuns> unreadable) {
  // ClusterCountFor and FindBitmapEntry divide by bytesPerCluster, so zero is turned away here.
  if (!source || !g.laidOut || g.bytesPerCluster == 0 || g.clusterCount == 0) return nullptr;
  std::shared_ptr<ExfatVolume> vol(new (std::nothrow)
                                       ExfatVolume(g, std::move(source), std::move(unreadable)));
  if (!vol || !vol->LoadBitmap()) return nullptr;
  return vol;
}

void ExfatVolume::NoteUnreadable(const std::vector<ByteRun>& bad) {
  if (!unreadable_) return;
  const uint8_t shift = g_.bytesPerSectorShift;
  for (const ByteRun& r : bad) {
    if (r.length == 0) continue;
    // A sector covered only in part counts whole: with 512-byte sectors, 400 bytes at offset 700
    // note sectors 1 and 2.
    const uint64_t first = r.offset >> shift, last = (r.offset + r.length - 1) >> shift;
    unreadable_->Note(first, last - first + 1);
  }
}

uint64_t ExfatVolume::ClusterSector(uint32_t c) const {
  // Cluster numbers start at 2; without this test c - 2 would wrap round for 0 and 1.
  if (c < 2) return 0;
  return g_.clusterHeapOffset + (uint64_t{c - 2} << g_.sectorsPerClusterShift);
}

// Rounds up by the remainder, since adding bpc - 1 first could overflow for a huge length.
uint64_t ExfatVolume::ClusterCountFor(uint64_t bytes) const {
  const uint64_t bpc = g_.bytesPerCluster;
  return bytes / bpc + (bytes % bpc != 0 ? 1 : 0);
}

uint64_t ExfatVolume::ReadClustersAround(uint32_t first, uint32_t count, uint8_t* out, uint8_t fill,
                                         std::vector<ByteRun>* bad, bool* inside) {
  *inside = count == 0 || (IsCluster(first) && uint64_t{first} + count <= end_);
  if (count == 0 || !*inside) return 0;
  return ReadAroundBadSectors(*source_, ClusterOffset(first), out,
                              static_cast<size_t>(uint64_t{count} * g_.bytesPerCluster),
                              1u << g_.bytesPerSectorShift, fill, bad);
}

bool ExfatVolume::ReadStructure(uint32_t first, uint32_t count, uint8_t* out, uint8_t fill) {
  if (count == 0) return true;
  if (!IsCluster(first) || uint64_t{first} + count > end_) return false;
  return ReadStructureAt(ClusterOffset(first),
                         static_cast<size_t>(uint64_t{count} * g_.bytesPerCluster), out, fill);
}

// Returns true even when sectors were lost. The caller sees them only as fill bytes, so fill must
// be a value that the structure's reader can take, as 0xFF means in use in the bitmap.
bool ExfatVolume::ReadStructureAt(uint64_t offset, size_t len, uint8_t* out, uint8_t fill) {
  const uint64_t heapStart = ClusterOffset(2), heapEnd = ClusterOffset(end_);
  // Compares len with the room left, because offset + len could overflow.
  if (offset < heapStart || offset > heapEnd || len > heapEnd - offset) return false;
  std::vector<ByteRun> bad;
  if (ReadAroundBadSectors(*source_, offset, out, len, 1u << g_.bytesPerSectorShift, fill, &bad) >
      0)
    NoteUnreadable(bad);
  return true;
}

// The caller holds fatMutex_. first is a multiple of 16384, so the chunk begins on a sector
// boundary of the table and fatChunkBad_ can be indexed by the byte position within the chunk.
void ExfatVolume::LoadFatChunk(uint64_t first, uint64_t entries) {
  const uint32_t sectorBytes = 1u << g_.bytesPerSectorShift;
  fatChunk_.assign(static_cast<size_t>(entries * 4), 0);
  fatChunkBad_.assign((fatChunk_.size() + sectorBytes - 1) / sectorBytes, 0);
  const uint64_t offset = (uint64_t{g_.ActiveFatSector()} << g_.bytesPerSectorShift) + first * 4;
  std::vector<ByteRun> bad;
  if (ReadAroundBadSectors(*source_, offset, fatChunk_.data(), fatChunk_.size(), sectorBytes, 0,
                           &bad) > 0) {
    for (const ByteRun& r : bad)
      for (uint64_t k = (r.offset - offset) / sectorBytes;
           k <= (r.offset + r.length - 1 - offset) / sectorBytes && k < fatChunkBad_.size(); ++k)
        fatChunkBad_[static_cast<size_t>(k)] = 1;
    NoteUnreadable(bad);
  }
  fatChunkFirst_ = first;
}

// Entry 20000 lies in the chunk that starts at entry 16384, at byte 14464, which is sector 28 of
// the chunk with 512-byte sectors. Nearby entries are then answered from memory; an entry of
// another chunk replaces the held one.
uint32_t ExfatVolume::FatEntry(uint32_t c) {
  const uint64_t limit = g_.ClusterLimit();
  if (c >= limit) return 0;
  std::lock_guard lock(fatMutex_);
  const uint64_t perChunk = kFatChunkBytes / 4;
  const uint64_t first = c / perChunk * perChunk;
  if (first != fatChunkFirst_) LoadFatChunk(first, std::min<uint64_t>(perChunk, limit - first));
  const size_t at = static_cast<size_t>((c - first) * 4);
  // An entry whose sector cannot be read is unknown: 0 links nowhere.
  if (fatChunkBad_[at >> g_.bytesPerSectorShift]) return 0;
  return ByteReader(fatChunk_.data(), fatChunk_.size()).U32(at);
}

// Cluster 13 is bit 11, so byte 1, bit 3. A cluster past the bitmap's end counts as in use.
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
    // The skip needs a byte boundary, since the 8 clusters passed must be exactly those of this
    // byte. It may carry c past end_; the loop then stops and end_ is returned.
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

// Alternates two searches: the next free cluster, then the next one in use, which ends the run. To
// go on after maxExtents extents, a caller passes the end of the last one as from.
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

// With end_ at 110, a run of 20 clusters from 100 yields {100, 10} and false. The bitmap is not
// consulted.
bool ExfatVolume::ContiguousRun(uint32_t first, uint64_t clusterCount, ClusterExtents* out) const {
  out->clear();
  if (clusterCount == 0) return true;
  if (!IsCluster(first)) return false;
  const uint64_t available = end_ - uint64_t{first};
  const uint64_t n = std::min(clusterCount, available);
  out->push_back({first, static_cast<uint32_t>(n)});
  return n == clusterCount;
}

// On failure out keeps the clusters gathered so far, so callers must go by the result and not by
// out.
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
    // The link of the last wanted cluster is not read, so a chain of one cluster needs no table
    // entry.
    if (k + 1 < clusterCount) c = FatEntry(c);
  }
  return true;
}

bool ExfatVolume::WholeChain(uint32_t first, uint64_t maxClusters, ClusterExtents* out) {
  out->clear();
  uint32_t c = first;
  // The limit also ends a chain that links back into itself and so has no end mark to reach.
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

// first itself need not be free. With 10, 11 and 14 free, three clusters from 10 give {10, 2} and
// {14, 1}.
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
  // The second pass stops before first, so no cluster is taken twice.
  for (uint32_t c = 2; wrap && c < first && found < clusterCount; ++c)
    if (IsFree(c)) {
      AppendCluster(out, c);
      ++found;
    }
  return found == clusterCount;
}

// A noFatChain run is returned without a look at the bitmap, even for a deleted set; AllFree tells
// whether its clusters are still free.
bool ExfatVolume::AllocationClusters(const ExfatAllocation& a, uint64_t clusterCount,
                                     ClusterExtents* out) {
  if (a.noFatChain) return ContiguousRun(a.firstCluster, clusterCount, out);
  if (FatChain(a.firstCluster, clusterCount, a.deleted, out)) return true;
  if (!a.deleted) return false;
  // FreeClustersFrom clears out first, so nothing of the chain that failed remains in the result.
  return FreeClustersFrom(a.firstCluster, clusterCount, false, out);
}

bool ExfatVolume::FindBitmapEntry(uint32_t* first, uint64_t* length, bool* unreadable) {
  // The root folder names the bitmap; its entries come first, in its first cluster.
  // A sector of it that cannot be read reads as entries of no kind, passed over.
  ClusterExtents root;
  // With 32 KiB clusters the limit is 2049. The added cluster keeps the limit above zero whatever
  // the cluster size.
  if (!WholeChain(g_.rootCluster, kRootFolderMaxBytes / g_.bytesPerCluster + 1, &root))
    return false;
  std::vector<uint8_t> cluster(g_.bytesPerCluster);
  for (const ClusterExtent& e : root) {
    for (uint64_t c = e.first; c < uint64_t{e.first} + e.count; ++c) {
      std::vector<ByteRun> bad;
      bool inside = false;
      // A lost sector does not stop the search; the flag only lets LoadBitmap try the heap's start
      // when no entry turns up.
      if (ReadClustersAround(static_cast<uint32_t>(c), 1, cluster.data(), kUnreadableEntryByte,
                             &bad, &inside) > 0) {
        *unreadable = true;
        NoteUnreadable(bad);
      }
      if (!inside) return false;
      const ByteReader r(cluster.data(), cluster.size());
      for (size_t off = 0; off + kEntrySize <= cluster.size(); off += kEntrySize) {
        const uint8_t type = r.U8(off + kEntryType);
        if (type == kEndOfFolder) break;
        if (type != kBitmapEntry) continue;
        // With two tables, each has a bitmap: take the one of the active table.
        if ((r.U8(off + kBitmapFlags) & 1) != g_.activeFat) continue;
        *first = r.U32(off + kFirstCluster);
        *length = r.U64(off + kDataLength);
        return true;
      }
    }
  }
  return false;
}

bool ExfatVolume::ReadBitmap(uint32_t first, uint64_t length) {
  // One bit per cluster; only the clusters on the source are read, and no more
  // than the bitmap's own length: clusters past it count as in use.
  const uint64_t needBytes = (uint64_t{end_} - 2 + 7) / 8;
  const uint64_t readBytes = std::min(length, needBytes);
  const uint64_t clusters = ClusterCountFor(readBytes);
  ClusterExtents where;
  // The bitmap is written in one piece; a table that does not link it is read on.
  if (!FatChain(first, clusters, false, &where) && !ContiguousRun(first, clusters, &where))
    return false;
  std::vector<uint8_t> bytes;
  try {
    // The size follows from values on the volume, so a failed allocation here makes the load fail
    // instead of throwing.
    bytes.resize(static_cast<size_t>(clusters * g_.bytesPerCluster));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t at = 0;
  for (const ClusterExtent& e : where) {
    // A sector of it that cannot be read says nothing is free there.
    if (!ReadStructure(static_cast<uint32_t>(e.first), static_cast<uint32_t>(e.count),
                       bytes.data() + at, 0xFF))
      return false;
    at += static_cast<size_t>(uint64_t{e.count} * g_.bytesPerCluster);
  }
  // The first resize drops the rest of the last cluster read, the second marks clusters without a
  // bit as in use. With end_ at 1002, 125 bytes are needed; a bitmap of 100 bytes gets 0xFF in
  // bytes 100 to 124, that is from cluster 802 on.
  bytes.resize(static_cast<size_t>(readBytes));
  bytes.resize(static_cast<size_t>(needBytes), 0xFF);
  bitmap_ = std::move(bytes);
  return true;
}

// The candidate is loaded first because the test looks at it through IsFree. With 1000000 clusters
// of 32 KiB it takes 125000 bytes, so the heap's first 4 clusters and the root folder's first must
// all be in use.
bool ExfatVolume::BitmapAtHeapStart(uint64_t* length) {
  *length = (uint64_t{g_.clusterCount} + 7) / 8;
  if (!ReadBitmap(kExfatFirstCluster, *length)) return false;
  const uint64_t own = ClusterCountFor(*length);
  bool holds = !IsFree(g_.rootCluster);
  for (uint64_t c = kExfatFirstCluster; holds && c < kExfatFirstCluster + own; ++c)
    holds = IsCluster(c) && !IsFree(static_cast<uint32_t>(c));
  // With bitmap_ empty, IsFree answers false for every cluster, so a rejected candidate leaves
  // nothing marked free.
  if (!holds) bitmap_.clear();
  return holds;
}

bool ExfatVolume::LoadBitmap() {
  uint32_t first = 0;
  uint64_t length = 0;
  bool unreadable = false;
  // An entry that was found is final: when its bitmap cannot be read, the heap's start is not
  // tried.
  if (FindBitmapEntry(&first, &length, &unreadable)) return ReadBitmap(first, length);
  // Only a root folder that could not be read whole may hide its entry.
  return unreadable && BitmapAtHeapStart(&length);
}

}  // namespace tvo
