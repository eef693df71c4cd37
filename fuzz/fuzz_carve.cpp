// The carving formats and the pass. Every format's head test and measure run over
// the input's bytes (whatever the head test says, so that each parser meets every
// input); then the pass carves the bytes as a volume whose every cluster is free,
// and each find is read back whole through the carved-file reader.
//
// Input: byte 0, low 2 bits: cluster size 512 << n; bit 2: run the pass too. The
// rest is the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "carve/candidate.h"
#include "carve/carve_pass.h"
#include "carve/carved_reader.h"
#include "carve/formats/format.h"
#include "carve/source_volume.h"
#include "fuzz/fuzz_support.h"
#include "io/sector_source.h"

namespace {

using namespace tvo;
using namespace tvo::carve;

constexpr uint8_t kRunPass = 4;

void CheckMeasurement(const Measurement& m, uint64_t size, Kind formatKind) {
  if (!m.recognised) return;
  if (m.valid && m.length > size) fuzz::Fail("a valid find longer than its bytes");
  if (m.length > size) fuzz::Fail("a length past the limit");
  if (m.kind >= Kind::kCount) fuzz::Fail("no kind");
  if (m.brokeAt != kNoBreak && m.goodBelow > m.brokeAt) fuzz::Fail("break before what checked out");
  (void)formatKind;
}

void RunPass(const std::shared_ptr<std::vector<uint8_t>>& bytes, uint32_t cluster) {
  auto src = MakeMemorySource(bytes);
  SourceVolume v(*src, cluster);
  CarveLimits limits;
  limits.gapWindow = 64;
  limits.searchTries = 400;
  limits.searchBytes = 64u << 20;
  const CarveResult r = RunCarvePass(v, {}, limits);
  std::vector<ClusterExtent> all;
  for (const CarvedFind& f : r.finds) {
    uint64_t clusters = 0;
    for (const ClusterExtent& e : f.runs) {
      if (e.count == 0 || e.end() > v.ClusterCount()) fuzz::Fail("a run outside the volume");
      clusters += e.count;
      all.push_back(e);
    }
    if (f.length == 0 || f.length > clusters * cluster) fuzz::Fail("length does not fit the runs");
    if (clusters * cluster - f.length >= cluster)
      fuzz::Fail("a whole cluster more than the length");
    if (f.nameHint.empty() || !fuzz::ValidUtf8(f.nameHint)) fuzz::Fail("bad name hint");
    CarvedReader reader(v, f);
    std::vector<uint8_t> out(static_cast<size_t>(f.length));
    if (reader.ReadAt(0, out.data(), out.size()) != static_cast<int64_t>(out.size()))
      fuzz::Fail("a find does not read back whole");
  }
  std::sort(all.begin(), all.end(),
            [](const ClusterExtent& a, const ClusterExtent& b) { return a.first < b.first; });
  for (size_t i = 1; i < all.size(); ++i)
    if (all[i].first < all[i - 1].end()) fuzz::Fail("two finds share a cluster");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  auto bytes = std::make_shared<std::vector<uint8_t>>(data + 1, data + size);
  const ByteReader head(bytes->data(), std::min(bytes->size(), kHeadSize));
  for (const Format& f : Formats()) {
    f.starts(head);
    SpanBytes src(*bytes);
    Candidate c(src, bytes->size());
    CheckMeasurement(f.measure(c), bytes->size(), f.kind);
    // Through a session too, as the fragment search measures again past an offset.
    if (f.session) {
      auto session = f.session();
      Candidate again(src, bytes->size());
      session->Measure(again, 0);
      Candidate third(src, bytes->size());
      CheckMeasurement(session->Measure(third, bytes->size() / 2), bytes->size(), f.kind);
    }
  }
  if (options & kRunPass) RunPass(bytes, 512u << (options & 3));
  return 0;
}
