#include "carve/formats/text.h"

namespace tvo::carve {
namespace {

// The head must be this long at least to be taken as text.
constexpr size_t kMinHead = 64;

// Bytes of text at the start of r: printable ASCII, tab, line feed, form feed,
// carriage return, and whole UTF-8 sequences. A sequence cut by the end of r counts.
size_t TextPrefix(const uint8_t* p, size_t n, bool* cutSequence) {
  *cutSequence = false;
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
      continue;
    }
    size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4;
    else
      return i;
    size_t k = 1;
    for (; k < len && i + k < n; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    if (i + k == n && k < len) {
      *cutSequence = true;
      return i;
    }
    i += len;
  }
  return i;
}

}  // namespace

bool StartsText(const ByteReader& head) {
  if (head.size() < kMinHead) return false;
  bool cut = false;
  const size_t n = TextPrefix(head.data(), head.size(), &cut);
  if (n != head.size() && !cut) return false;
  // Some letters and some spaces or line ends: not a run of one byte.
  size_t letters = 0, breaks = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = head.data()[i];
    letters += (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    breaks += c == ' ' || c == '\n';
  }
  return letters >= n / 4 && breaks > 0;
}

Measurement MeasureText(Candidate& c) {
  const ByteReader head = c.Peek(0, kHeadSize);
  if (!StartsText(head)) return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kText;
  uint64_t pos = 0;
  for (;;) {
    const ByteReader r = c.Peek(pos, 1 << 16);
    if (r.size() == 0) break;
    bool cut = false;
    const size_t n = TextPrefix(r.data(), r.size(), &cut);
    pos += n;
    if (n < r.size() && !(cut && r.size() == (1u << 16))) {
      m.length = pos;
      m.valid = true;
      return m;
    }
    if (n == 0) break;
  }
  m.length = pos;
  m.valid = pos < c.Limit();
  m.cut = !m.valid;
  return m;
}

}  // namespace tvo::carve
