#include "fs/fat/free_clusters.h"

#include <algorithm>

#include "fs/fat/fat_state.h"

namespace tvo {

bool FreeClusterExtents(FatVolume& volume, uint64_t from, size_t maxExtents,
                        std::vector<ClusterExtent>* out) {
  const uint64_t end = volume.ProbeLimit();
  // The entries are read a piece of the table at a time.
  constexpr uint32_t kPiece = 4096;
  uint32_t values[kPiece];
  size_t added = 0;
  for (uint64_t at = std::max<uint64_t>(from, 2); at < end;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, end - at));
    volume.PeekEntries(static_cast<uint32_t>(at), n, values);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t c = at + i;
      if (values[i] != 0) {
        if (added == maxExtents) return added > 0;
        continue;
      }
      if (added > 0 && out->back().first + out->back().count == c) {
        ++out->back().count;
        continue;
      }
      if (added == maxExtents) return added > 0;
      out->push_back({c, 1});
      ++added;
    }
    at += n;
  }
  return added > 0;
}

FatFreeClusterCursor::FatFreeClusterCursor(FatScanState& state)
    : state_(state), volume_(state.Volume()), end_(state.Volume().ProbeLimit()) {}

void FatFreeClusterCursor::Fetch(uint64_t from) {
  extents_.clear();
  at_ = 0;
  from_ = from;
  runFirst_ = runEnd_ = 0;
  fetchedGivenUp_ = volume_.TableGivenUp();
  const uint64_t failedBefore = volume_.FailedLookups();
  const bool any = state_.FreeExtents(from, kBatchExtents, &extents_);
  batchSawFailure_ = volume_.FailedLookups() != failedBefore;
  // A full batch may stop short of the volume's end: it answers up to its last run.
  known_ = any && extents_.size() == kBatchExtents ? extents_.back().first + extents_.back().count
                                                   : end_;
}

uint64_t FatFreeClusterCursor::Search(uint64_t c) {
  c = std::max<uint64_t>(c, 2);
  if (c < asked_) at_ = 0;
  asked_ = c;
  while (c < end_) {
    if (c < from_ || c >= known_ || fetchedGivenUp_ != volume_.TableGivenUp()) Fetch(c);
    while (at_ < extents_.size() && extents_[at_].first + extents_[at_].count <= c) ++at_;
    if (at_ < extents_.size()) {
      runFirst_ = extents_[at_].first;
      runEnd_ = runFirst_ + extents_[at_].count;
      return std::max(c, runFirst_);
    }
    c = known_;
  }
  return end_;
}

}  // namespace tvo
