// One file found by its content: what kind, where its bytes lie (cluster runs in
// file order), how long it is, the name to list it under, its times and how sure
// the pass is of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carve/carve_volume.h"
#include "carve/kinds.h"

namespace tvo::carve {

enum class CarveCondition : uint8_t {
  kGood,  // its structure checked out to its end, in one piece or as found fragments
  kFair,  // its end or its validity could not be told (cut, or no split validated)
};

struct CarvedFind {
  Kind kind = Kind::kCount;
  std::vector<ClusterExtent> runs;  // in file order; the last may hold more than length
  uint64_t length = 0;
  std::string nameHint;           // "f0012345.jpg" or, for photos and videos, from the capture time
  int64_t time = kNoTime;         // the content's own time (EXIF, mvhd, ZIP entries ...)
  int64_t captureTime = kNoTime;  // photos and videos
  CarveCondition condition = CarveCondition::kFair;
  int fragments = 1;

  uint64_t StartCluster() const { return runs.empty() ? 0 : runs.front().first; }
};

}  // namespace tvo::carve
