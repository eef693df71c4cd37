// The free clusters of a FAT volume, from its table: in batches of extents (what
// the contract's FreeExtents answers), and cluster by cluster in ascending order
// for the second scan's loop and its read-ahead guesses, from those batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/engine.h"
#include "fs/fat/fat_volume.h"

namespace tvo {

class FatScanState;

// The free clusters from cluster `from` on (never below 2, never at or past the
// volume's ProbeLimit), as at most maxExtents extents appended to out, each as long
// as its run. A cluster whose table entry cannot be read counts as free, as every
// lookup of the scans takes it (and, once the table is given up, every cluster
// does); no read error is counted. False when there is none from `from` on.
bool FreeClusterExtents(FatVolume& volume, uint64_t from, size_t maxExtents,
                        std::vector<ClusterExtent>* out);

// Answers "is cluster c free in the table" for clusters asked in ascending order,
// each batch of the scan's FreeExtents fetched once; asking below the batch fetches
// again. A batch fetched before the table was given up is fetched again once it
// is, so that every answer is the one a lookup would give at the time it is asked.
class FatFreeClusterCursor {
 public:
  static constexpr size_t kBatchExtents = 256;

  explicit FatFreeClusterCursor(FatScanState& state);

  bool IsFree(uint64_t c) { return c >= 2 && NextFree(c) == c; }
  // The first free cluster from c on (c >= 2), or End() when there is none.
  uint64_t NextFree(uint64_t c) {
    // Most questions fall into the extent of the last answer.
    if (c >= runFirst_ && c < runEnd_ && fetchedGivenUp_ == volume_.TableGivenUp()) return c;
    return Search(c);
  }
  uint64_t End() const { return end_; }
  // A lookup of the batch that answers the last question found its table sector
  // unreadable: its free clusters may be free only because they could not be read.
  bool BatchSawFailedLookup() const { return batchSawFailure_; }

 private:
  uint64_t Search(uint64_t c);
  void Fetch(uint64_t from);

  FatScanState& state_;
  FatVolume& volume_;
  uint64_t end_;
  // The free extent of the last answer: [runFirst_, runEnd_).
  uint64_t runFirst_ = 0, runEnd_ = 0;
  bool batchSawFailure_ = false;
  std::vector<ClusterExtent> extents_;
  size_t at_ = 0;       // the first extent that may hold the cluster asked
  uint64_t asked_ = 0;  // the last cluster asked
  // The batch answers for the clusters in [from_, known_).
  uint64_t from_ = 0, known_ = 0;
  bool fetchedGivenUp_ = false;
};

}  // namespace tvo
