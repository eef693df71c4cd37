// Read access to an exFAT volume for the engine: clusters of the heap, the
// allocation table (chains) and the allocation bitmap (which clusters are free).
// Everything is read through the volume's read-only source; every cluster number
// is checked against the clusters the source really holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fs/engine.h"
#include "fs/exfat/exfat_geometry.h"
#include "io/sector_source.h"

namespace tvo {

using ClusterExtents = std::vector<ClusterExtent>;

uint64_t ExtentClusters(const ClusterExtents& extents);

// A run of bytes of the source: [offset, offset + length).
struct ByteRun {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Reads len bytes at offset of the source into out: in one request where it can,
// else each half on its own, down to single sectors of sectorBytes (counted from
// offset 0 of the source), so that a bad sector costs only itself and a few more
// requests. Each sector that cannot be read is filled with `fill` and appended to
// *bad (when given; neighbouring runs merged). Returns the bytes that could not be
// read.
uint64_t ReadAroundBadSectors(SectorSource& source, uint64_t offset, uint8_t* out, size_t len,
                              uint32_t sectorBytes, uint8_t fill, std::vector<ByteRun>* bad);

// What could not be read, as runs of units (the sectors of a volume's own
// structures, the bytes of a file's data): each unit counted once however often it
// is read again, and each new one added to a counter too (when given: the scan's).
class UnreadableRuns {
 public:
  explicit UnreadableRuns(std::atomic<uint64_t>* total = nullptr) : total_(total) {}
  // Notes the units [first, first + count).
  void Note(uint64_t first, uint64_t count);
  // The units noted.
  uint64_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, uint64_t> runs_;  // first unit -> one past the last; disjoint
  uint64_t count_ = 0;
  std::atomic<uint64_t>* total_;
};

// What a sector of a folder that cannot be read is filled with: entries of no kind
// (neither a file entry nor the end of the folder), which the readers of a folder
// pass over, so that only the entries in that sector are lost.
inline constexpr uint8_t kUnreadableEntryByte = 0xFF;

// Where a folder's or a file's clusters are, as its entry set says.
struct ExfatAllocation {
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;  // bytes allocated
  bool noFatChain = false;  // contiguous by definition
  bool deleted = false;     // the set is no longer in use: its clusters should be free
};

class ExfatVolume {
 public:
  // Reads the allocation bitmap named in the root folder; null when the volume has
  // none that can be found or when g is not the geometry of a volume that its
  // analysis took. The sectors of the table, the bitmap and the folders that cannot
  // be read are noted in unreadable (when given).
  static std::shared_ptr<ExfatVolume> Open(const ExfatGeometry& g,
                                           std::shared_ptr<SectorSource> source,
                                           std::shared_ptr<UnreadableRuns> unreadable = nullptr);

  const ExfatGeometry& Geometry() const { return g_; }
  SectorSource* Source() const { return source_.get(); }
  // Byte offset of cluster c on the source.
  uint64_t ClusterOffset(uint32_t c) const { return ClusterSector(c) << g_.bytesPerSectorShift; }
  uint32_t BytesPerCluster() const { return g_.bytesPerCluster; }
  // One more than the highest cluster number whose bytes lie on the source.
  uint32_t ClusterEnd() const { return end_; }
  bool IsCluster(uint64_t c) const { return c >= 2 && c < end_; }
  // Free in the allocation bitmap; false for a number that is no cluster here.
  bool IsFree(uint32_t c) const;
  bool AllFree(const ClusterExtents& extents) const;
  // The free clusters from cluster from on, as at most maxExtents extents (each a
  // whole run of free clusters) appended to out, in ascending order; how many.
  size_t FreeExtents(uint64_t from, size_t maxExtents, ClusterExtents* out) const;
  // The table's entry for c; 0 when it cannot be read.
  uint32_t FatEntry(uint32_t c);
  uint64_t ClusterSector(uint32_t c) const;
  uint64_t ClusterCountFor(uint64_t bytes) const;

  // Reads count clusters from first into out (count * bytes per cluster bytes)
  // around bad sectors (ReadAroundBadSectors): the sectors that cannot be read are
  // filled with fill and appended to *bad. The bytes that could not be
  // read; false in *inside when the clusters do not all lie on the source
  // (nothing read).
  uint64_t ReadClustersAround(uint32_t first, uint32_t count, uint8_t* out, uint8_t fill,
                              std::vector<ByteRun>* bad, bool* inside);
  // Reads clusters of the volume's own structures (the bitmap, a folder) around
  // bad sectors, which are filled with fill and noted as unreadable. False when
  // the clusters do not all lie on the source.
  bool ReadStructure(uint32_t first, uint32_t count, uint8_t* out, uint8_t fill);
  // The same for len bytes at byte offset of the source, which must lie in the
  // clusters on it.
  bool ReadStructureAt(uint64_t offset, size_t len, uint8_t* out, uint8_t fill);

  // The first clusterCount clusters of a contiguous run from first; false (out
  // holds what lies on the volume) when the run leaves it.
  bool ContiguousRun(uint32_t first, uint64_t clusterCount, ClusterExtents* out) const;
  // The first clusterCount clusters of the table's chain from first. When
  // requireFree, every cluster must be free (a deleted file's chain that nothing
  // reused). False when the chain ends, loops or leaves the volume before.
  bool FatChain(uint32_t first, uint64_t clusterCount, bool requireFree, ClusterExtents* out);
  // The chain from first to its end mark, at most maxClusters long (the root
  // folder, whose length no entry states); a link that leaves the volume ends it.
  // False when first is no cluster.
  bool WholeChain(uint32_t first, uint64_t maxClusters, ClusterExtents* out);
  // clusterCount free clusters from first on in ascending order; with wrap, past
  // the last cluster on from cluster 2 up to first. False when there are fewer.
  bool FreeClustersFrom(uint32_t first, uint64_t clusterCount, bool wrap,
                        ClusterExtents* out) const;
  // The clusters of a folder or file: contiguous for NoFatChain; else its chain,
  // for a deleted set only while that chain's clusters are free, and else the free
  // clusters from its first one on. False when they cannot be had whole.
  bool AllocationClusters(const ExfatAllocation& a, uint64_t clusterCount, ClusterExtents* out);

 private:
  ExfatVolume(const ExfatGeometry& g, std::shared_ptr<SectorSource> source,
              std::shared_ptr<UnreadableRuns> unreadable);
  bool LoadBitmap();
  // Where the root folder names the bitmap: its first cluster and length; false when
  // no entry of it can be read.
  // *unreadable: sectors of it could not be read.
  bool FindBitmapEntry(uint32_t* first, uint64_t* length, bool* unreadable);
  // The bitmap of a volume whose root folder's entry of it cannot be read: where a
  // freshly formatted volume has it, in the heap's first clusters, taken when the
  // bits of its own clusters and of the root folder's first say they are in use.
  bool BitmapAtHeapStart(uint64_t* length);
  bool ReadBitmap(uint32_t first, uint64_t length);
  void NoteUnreadable(const std::vector<ByteRun>& bad);
  // Reads the table's chunk from entry first on (entries of them), around bad
  // sectors, whose entries are marked unknown.
  void LoadFatChunk(uint64_t first, uint64_t entries);
  // The first cluster from c on (up to end_) whose bitmap bit says free when free
  // is true, in use when it is false; end_ when there is none.
  uint64_t NextWithState(uint64_t c, bool free) const;

  ExfatGeometry g_;
  std::shared_ptr<SectorSource> source_;
  std::shared_ptr<UnreadableRuns> unreadable_;
  uint32_t end_ = 2;
  std::vector<uint8_t> bitmap_;  // bit (c - 2) set: cluster c in use
  std::mutex fatMutex_;
  std::vector<uint8_t> fatChunk_;
  std::vector<uint8_t> fatChunkBad_;     // per sector of the chunk, 1: it could not be read
  uint64_t fatChunkFirst_ = UINT64_MAX;  // index of the first entry held
};

}  // namespace tvo
