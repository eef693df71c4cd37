#include "fs/fat/free_clusters.h"

#include <algorithm>

#include "fs/fat/fat_state.h"

namespace tvo {

bool FreeClusterExtents(FatVolume& volume, uint64_t from, size_t maxExtents,
                        std::vector<ClusterExtent>* out) {
  const uint64_t end = volume.ProbeLimit();
  FatEntryReader entries(volume);
  size_t added = 0;
  for (uint64_t c = std::max<uint64_t>(from, 2); c < end; ++c) {
    uint32_t value = 0;
    entries.Peek(static_cast<uint32_t>(c), &value);
    if (value != 0) {
      if (added == maxExtents) break;
      continue;
    }
    if (added > 0 && out->back().first + out->back().count == c) {
      ++out->back().count;
      continue;
    }
    if (added == maxExtents) break;
    out->push_back({c, 1});
    ++added;
  }
  return added > 0;
}

FreeClusterCursor::FreeClusterCursor(FatScanState& state)
    : state_(state), end_(state.Volume().ProbeLimit()) {}

void FreeClusterCursor::Fetch(uint64_t from) {
  extents_.clear();
  at_ = 0;
  from_ = from;
  fetchedGivenUp_ = state_.Volume().TableGivenUp();
  const bool any = state_.FreeExtents(from, kBatchExtents, &extents_);
  // A full batch may stop short of the volume's end: it answers up to its last run.
  known_ = any && extents_.size() == kBatchExtents ? extents_.back().first + extents_.back().count
                                                   : end_;
}

uint64_t FreeClusterCursor::NextFree(uint64_t c) {
  c = std::max<uint64_t>(c, 2);
  if (c < asked_) at_ = 0;
  asked_ = c;
  while (c < end_) {
    if (c < from_ || c >= known_ || fetchedGivenUp_ != state_.Volume().TableGivenUp()) Fetch(c);
    while (at_ < extents_.size() && extents_[at_].first + extents_[at_].count <= c) ++at_;
    if (at_ < extents_.size()) return std::max(c, extents_[at_].first);
    c = known_;
  }
  return end_;
}

}  // namespace tvo
