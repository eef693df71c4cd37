#include "carve/formats/tiff.h"

#include "carve/formats/tiff_layout.h"

namespace tvo::carve {

bool StartsTiff(const ByteReader& h) {
  const bool little = h.U8(0) == 'I' && h.U8(1) == 'I';
  const bool big = h.U8(0) == 'M' && h.U8(1) == 'M';
  if (!little && !big) return false;
  const uint16_t magic = little ? h.U16(2) : Be16(h, 2);
  const uint32_t first = little ? h.U32(4) : Be32(h, 4);
  if (magic != tiff::kMagic && magic != tiff::kMagicOrf && magic != tiff::kMagicOrfS &&
      magic != tiff::kMagicRw2)
    return false;
  if (first < 8 || (first & 1)) return false;
  // A first directory inside the head must have a sensible entry count.
  if (first + 2 <= h.size()) {
    const uint16_t n = little ? h.U16(first) : Be16(h, first);
    if (n == 0 || n > tiff::kMaxEntries) return false;
  }
  return true;
}

Measurement MeasureTiff(Candidate& c) {
  uint8_t head[16] = {};
  if (!c.Read(0, head, 8)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  if (!StartsTiff(h)) return NotRecognised();
  c.Read(0, head, sizeof head);
  const tiff::Structure s = tiff::Walk(c, 0);
  if (!s.ok) return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kTiff;
  auto makeIs = [&](std::string_view prefix) {
    return s.make.compare(0, prefix.size(), prefix) == 0;
  };
  if (s.magic == tiff::kMagicOrf || s.magic == tiff::kMagicOrfS)
    m.kind = Kind::kOrf;
  else if (s.magic == tiff::kMagicRw2)
    m.kind = Kind::kRw2;
  else if (head[8] == 'C' && head[9] == 'R' && head[10] == 2)
    m.kind = Kind::kCr2;
  else if (s.dng)
    m.kind = Kind::kDng;
  else if (makeIs("NIKON"))
    m.kind = Kind::kNef;
  else if (makeIs("SONY"))
    m.kind = Kind::kArw;
  m.contentTime = s.timeOriginal != kNoTime ? s.timeOriginal : s.timeModified;
  m.captureTime = s.timeOriginal;
  if (s.endUnknown) {
    m.length = c.Limit();
    m.cut = true;
    return m;
  }
  m.length = s.end;
  m.valid = c.Has(0, s.end);
  if (!m.valid) m.brokeAt = c.Limit();
  return m;
}

}  // namespace tvo::carve
