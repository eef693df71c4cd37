#include "fs/exfat/free_clusters.h"

#include <algorithm>
#include <utility>

namespace tvo {

FreeClusterCursor::FreeClusterCursor(Source source, size_t batchExtents)
    : source_(std::move(source)), batchExtents_(batchExtents == 0 ? 1 : batchExtents) {}

namespace {

uint64_t EndOf(const ClusterExtent& x) { return x.first + x.count; }

}  // namespace

void FreeClusterCursor::Fetch(uint64_t from) {
  extents_.clear();
  next_ = 0;
  fetched_ = true;
  from_ = from;
  if (!source_ || !source_(from, batchExtents_, &extents_) || extents_.empty()) {
    // None from here on (or the allocation cannot be read): nothing is free.
    extents_.clear();
    to_ = UINT64_MAX;
    return;
  }
  // The batch ends with the end of its last extent, so that every round moves on;
  // an answer that does not move past from ends the walk rather than repeating it.
  to_ = EndOf(extents_.back());
  if (to_ <= from) {
    extents_.clear();
    to_ = UINT64_MAX;
  }
}

uint64_t FreeClusterCursor::NextFreeFrom(uint64_t c) {
  for (;;) {
    if (!fetched_ || c < from_ || c >= to_) Fetch(c);
    // Asked below the last answer: look again from the batch's start.
    if (next_ > 0 && EndOf(extents_[next_ - 1]) > c)
      next_ = static_cast<size_t>(
          std::partition_point(extents_.begin(), extents_.end(),
                               [c](const ClusterExtent& x) { return EndOf(x) <= c; }) -
          extents_.begin());
    while (next_ < extents_.size() && EndOf(extents_[next_]) <= c) ++next_;
    if (next_ < extents_.size()) return std::max(c, extents_[next_].first);
    // Nothing free from c to the batch's end.
    if (to_ == UINT64_MAX) return UINT64_MAX;
    c = to_;
  }
}

uint64_t CountFreeClusters(const FreeClusterCursor::Source& source) {
  uint64_t n = 0;
  std::vector<ClusterExtent> batch;
  for (uint64_t from = 0;;) {
    batch.clear();
    if (!source || !source(from, FreeClusterCursor::kBatchExtents, &batch) || batch.empty())
      return n;
    // Only what lies from `from` on counts: an answer that repeats itself adds nothing.
    for (const ClusterExtent& x : batch)
      if (EndOf(x) > from) n += EndOf(x) - std::max(x.first, from);
    const uint64_t next = EndOf(batch.back());
    if (next <= from) return n;
    from = next;
  }
}

}  // namespace tvo
