// One entry per format: its two steps, "does a file of this kind start here" from
// the head of a cluster (at most one sector) and "how long is it, and is what lies
// there valid" from the file's own structure.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "carve/candidate.h"
#include "carve/kinds.h"
#include "carve/measurement.h"
#include "io/byte_reader.h"

namespace tvo::carve {

// The head handed to the first step: the first bytes of a cluster.
inline constexpr size_t kHeadSize = 512;

using StartsFn = bool (*)(const ByteReader& head);
using MeasureFn = Measurement (*)(Candidate& bytes);

// Measures one candidate again and again as the fragment search changes where its
// bytes come from past some offset: a format may keep what it learnt below that
// offset (the bytes there are the same as in the call before).
class MeasureSession {
 public:
  virtual ~MeasureSession() = default;
  virtual Measurement Measure(Candidate& bytes, uint64_t unchangedBelow) = 0;
};

struct Format {
  Kind kind;  // the kind it reports when the content does not tell a narrower one
  StartsFn starts;
  MeasureFn measure;
  // Tried as two or three fragments when its validation fails.
  bool splittable = false;
  // A session of its own for the fragment search; null: measure from the start.
  std::unique_ptr<MeasureSession> (*session)() = nullptr;
  // Whether a cluster's head could lie inside a file of the kind (a quick test of
  // a fragment search's candidates); null: any head that starts no file could.
  StartsFn continues = nullptr;
  // Most pieces the search puts together. Only a format whose check finds the
  // place where a wrong continuation goes astray (a decoder) is given more than
  // three: the others learn of it only at a checksum further on.
  int maxPieces = 3;
};

// Every format, the most specific head tests first.
std::span<const Format> Formats();

// The formats whose first step takes the head, in table order; at most out.size().
size_t MatchHead(const ByteReader& head, std::span<const Format*> out);

// A session that measures from the start every time.
std::unique_ptr<MeasureSession> PlainSession(MeasureFn measure);

}  // namespace tvo::carve
