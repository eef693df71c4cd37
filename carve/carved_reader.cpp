/*
 * Maps a position in a carved find to a cluster on the volume and copies the bytes from there. The
 * constructor sums the runs into a sorted table of starting offsets, and ReadAt looks positions up
 * in it, so fragments come out joined in file order. Unaligned ends share one scratch cluster held
 * by the reader.
 */
#include "carve/carved_reader.h"

#include <algorithm>
#include <cstring>

namespace tvo::carve {

CarvedReader::CarvedReader(CarveVolume& volume, const CarvedFind& find)
    : volume_(volume), runs_(find.runs), length_(0), clusterSize_(volume.ClusterSize()) {
  uint64_t at = 0;
  for (const ClusterExtent& r : runs_) {
    runStarts_.push_back(at);
    at += r.count * clusterSize_;
  }
  // The find's length trims the slack of the last cluster; if the runs hold less than that, their
  // sum wins.
  length_ = std::min(find.length, at);
}

int64_t CarvedReader::ReadAt(uint64_t off, uint8_t* buf, size_t len) {
  if (off >= length_) return 0;
  len = static_cast<size_t>(std::min<uint64_t>(len, length_ - off));
  size_t done = 0;
  while (done < len) {
    const uint64_t pos = off + done;
    // The last run that starts at or before pos: with runs starting at 0 and 8192, pos 8191 gives
    // index 0 and 8192 gives 1.
    const size_t r = static_cast<size_t>(
        std::upper_bound(runStarts_.begin(), runStarts_.end(), pos) - runStarts_.begin() - 1);
    const uint64_t inRun = pos - runStarts_[r];
    const uint64_t cluster = runs_[r].first + inRun / clusterSize_;
    const uint64_t inCluster = inRun % clusterSize_;
    const uint64_t runLeft = runs_[r].count * clusterSize_ - inRun;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(len - done, runLeft));
    if (inCluster == 0 && want >= clusterSize_) {
      // Whole clusters straight into the caller's buffer.
      const uint64_t n = want / clusterSize_;
      if (!volume_.ReadClusters(cluster, n, buf + done)) return -1;
      done += static_cast<size_t>(n * clusterSize_);
      continue;
    }
    cluster_.resize(clusterSize_);
    if (!volume_.ReadClusters(cluster, 1, cluster_.data())) return -1;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(want, clusterSize_ - inCluster));
    std::memcpy(buf + done, cluster_.data() + inCluster, n);
    done += n;
  }
  return static_cast<int64_t>(done);
}

}  // namespace tvo::carve
