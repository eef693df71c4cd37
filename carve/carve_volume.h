// What carving needs of a volume, whatever engine stands behind it: the cluster
// size, the free clusters in ascending order, reads of a cluster's head and of
// whole clusters, the holes of a sparse image, and the clusters that finds already
// listed own (not carved again) with their start clusters (not listed again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tvo::carve {

struct ClusterExtent {
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t end() const { return first + count; }
  bool operator==(const ClusterExtent&) const = default;
};

class CarveVolume {
 public:
  virtual ~CarveVolume() = default;

  virtual uint32_t ClusterSize() const = 0;
  // Clusters of the volume; cluster numbers run from 0 below it.
  virtual uint64_t ClusterCount() const = 0;

  // The free clusters from cluster `from` on, ascending and not overlapping: up to
  // out.size() extents; 0 when none follow.
  virtual size_t FreeExtents(uint64_t from, std::span<ClusterExtent> out) = 0;

  // The first len bytes (at most one cluster) of count clusters from first, one
  // after another in buf (count * len bytes). The engine may read them in one go.
  virtual bool ReadHeads(uint64_t first, uint64_t count, size_t len, uint8_t* buf);
  virtual bool ReadHead(uint64_t cluster, size_t len, uint8_t* buf) = 0;
  // count whole clusters from first into buf.
  virtual bool ReadClusters(uint64_t first, uint64_t count, uint8_t* buf) = 0;

  // The clusters at or after `from` that may hold data: [*begin, *end). The ones
  // from `from` up to *begin lie in a hole (zeros, no read needed).
  virtual void DataAfter(uint64_t from, uint64_t* begin, uint64_t* end) {
    *begin = from;
    *end = ClusterCount();
  }

  // Clusters owned by finds already listed: never carved. Ascending.
  virtual std::vector<ClusterExtent> OwnedClusters() { return {}; }
  // The start clusters of finds already listed: a file carved there is no new find.
  virtual std::vector<uint64_t> ListedStarts() { return {}; }
};

}  // namespace tvo::carve
