#include "carve/formats/sevenzip.h"

#include <libdeflate.h>

#include <string_view>

namespace tvo::carve {
namespace {

constexpr std::string_view kSignature("7z\xBC\xAF\x27\x1C", 6);
constexpr size_t kStartHeaderSize = 32;

}  // namespace

bool StartsSevenZip(const ByteReader& h) {
  if (!HasText(h, 0, kSignature) || h.U8(6) != 0 || !h.Has(0, kStartHeaderSize)) return false;
  return libdeflate_crc32(0, h.data() + 12, 20) == h.U32(8);
}

Measurement MeasureSevenZip(Candidate& c) {
  uint8_t head[kStartHeaderSize];
  if (!c.Read(0, head, sizeof head)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  if (!StartsSevenZip(h)) return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::k7z;
  const uint64_t offset = h.U64(12), size = h.U64(20);
  const uint32_t crc = h.U32(28);
  if (offset > c.Limit() || size > c.Limit() || !c.Has(kStartHeaderSize + offset, size)) {
    m.length = c.Limit();
    m.brokeAt = m.length;
    return m;
  }
  const uint64_t at = kStartHeaderSize + offset;
  uint32_t sum = 0;
  for (uint64_t left = size, p = at; left > 0;) {
    const ByteReader r =
        c.Peek(p, static_cast<size_t>(std::min<uint64_t>(left, Candidate::kWindow)));
    if (r.size() == 0) break;
    sum = libdeflate_crc32(sum, r.data(), r.size());
    p += r.size();
    left -= r.size();
  }
  m.length = at + size;
  m.valid = sum == crc;
  if (!m.valid) {
    m.brokeAt = m.length;
    m.goodBelow = kStartHeaderSize;
  }
  return m;
}

}  // namespace tvo::carve
