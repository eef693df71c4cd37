// The free clusters of a volume as its engine's FreeExtents answers them, asked in
// batches and walked in ascending order: what the lost-folder scan probes, and
// what its head reader reads ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "fs/engine.h"

namespace tvo {

class FreeClusterCursor {
 public:
  // The engine's answer: EngineScan::FreeExtents or the same over a volume.
  using Source = std::function<bool(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>*)>;
  static constexpr size_t kBatchExtents = 4096;

  explicit FreeClusterCursor(Source source, size_t batchExtents = kBatchExtents);

  // The first free cluster at or after c; UINT64_MAX when there is none. Cheap when
  // c grows from call to call; a c below the last one asks again.
  uint64_t NextFreeFrom(uint64_t c);
  bool IsFree(uint64_t c) { return NextFreeFrom(c) == c; }

 private:
  void Fetch(uint64_t from);

  Source source_;
  size_t batchExtents_;
  std::vector<ClusterExtent> extents_;
  size_t next_ = 0;  // the first extent that ends after the last c asked
  // The batch answers for [from_, to_): every free cluster there lies in extents_.
  bool fetched_ = false;
  uint64_t from_ = 0;
  uint64_t to_ = 0;
};

// How many free clusters the answer holds, from cluster 0 on.
uint64_t CountFreeClusters(const FreeClusterCursor::Source& source);

}  // namespace tvo
