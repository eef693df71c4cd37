// The carving pass: looks for file headers at the start of every free cluster
// (one head read first, the rest only after a header matched), measures and checks
// each candidate through its format, follows a file across clusters in use to the
// next free one, and tries a JPEG, PNG or ZIP that fails its check as two or three
// fragments. Single-threaded; the stop flag, pause point and progress come from
// the caller's job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "carve/carve_volume.h"
#include "carve/carved_find.h"

namespace tvo::carve {

struct CarveLimits {
  // Heads read in one batch (the pause point is called once per batch).
  uint64_t headBatch = 4096;
  // The fragment search: how many cluster boundaries before the break are tried as
  // the end of a piece, how many clusters a gap may span, and how much one file's
  // search may read and try.
  int breakWindow = 8;
  uint64_t gapWindow = 4096;
  uint64_t gapBytes = uint64_t{256} << 20;
  uint64_t searchBytes = uint64_t{256} << 20;
  uint64_t searchTries = 400;
  int maxFragments = 8;  // and no more than the format allows
};

struct CarveCallbacks {
  const std::atomic<bool>* stop = nullptr;
  // Called once per read batch; a pause blocks in it.
  std::function<void()> pausePoint;
  // Clusters done of the free clusters in all.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

struct CarveResult {
  std::vector<CarvedFind> finds;  // in the order of their start clusters
  bool stopped = false;           // the stop flag ended the pass early
  bool readErrors = false;        // some heads or clusters could not be read
  uint64_t freeClusters = 0;
  uint64_t headsRead = 0;
  // The fragment search: files tried in pieces, continuations measured, bytes read.
  uint64_t splitFiles = 0, splitTries = 0, splitBytes = 0;
};

CarveResult RunCarvePass(CarveVolume& volume, const CarveCallbacks& callbacks = {},
                         const CarveLimits& limits = {});

// The name a find is listed under when nothing else names it.
std::string NameHint(const CarvedFind& find);

}  // namespace tvo::carve
