// What a format's parser tells of a candidate: the kind it turned out to be, its
// length, whether its whole structure checked out, and the times its content gives.
#pragma once

#include <cstdint>

#include "carve/kinds.h"

namespace tvo::carve {

inline constexpr uint64_t kNoBreak = UINT64_MAX;

struct Measurement {
  bool recognised = false;  // the bytes are a file of this kind (length may still be cut)
  Kind kind = Kind::kCount;
  uint64_t length = 0;
  bool valid = false;  // the structure checked out to the end that length marks
  bool cut = false;    // the end could not be told: cut at the kind's bound or the data's end
  int64_t contentTime = kNoTime;  // the time the content gives for itself
  int64_t captureTime = kNoTime;  // a photo's or a video's capture time (for the name)
  // The offset where the structure stopped making sense (kNoBreak when it did not):
  // where a second fragment may begin.
  uint64_t brokeAt = kNoBreak;
  // Everything below this offset checked out: the break lies between it and brokeAt.
  uint64_t goodBelow = 0;
};

// A measurement that recognised nothing.
inline Measurement NotRecognised() { return Measurement{}; }

}  // namespace tvo::carve
