#include "carve/formats/pdf.h"

#include <cctype>
#include <string>

#include "carve/content_time.h"

namespace tvo::carve {
namespace {

// How far behind a "%%EOF" its "startxref" may stand.
constexpr uint64_t kStartxrefReach = 1024;
// How far past an accepted end another update is looked for.
constexpr uint64_t kUpdateReach = 4u << 20;
constexpr int kMaxUpdates = 4096;

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool Space(uint8_t c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
}

// The number after "startxref" that stands before eofAt, or -1.
int64_t StartxrefBefore(Candidate& c, uint64_t eofAt) {
  const uint64_t from = eofAt > kStartxrefReach ? eofAt - kStartxrefReach : 0;
  const uint64_t at = c.FindLast(from, eofAt, "startxref");
  if (at == Candidate::kNotFound) return -1;
  const ByteReader r = c.Peek(at + 9, static_cast<size_t>(eofAt - at - 9));
  size_t i = 0;
  while (i < r.size() && Space(r.U8(i))) ++i;
  int64_t v = 0;
  int digits = 0;
  while (i < r.size() && Digit(r.U8(i)) && digits < 15) v = v * 10 + (r.U8(i++) - '0'), ++digits;
  if (digits == 0) return -1;
  while (i < r.size() && Space(r.U8(i))) ++i;
  return i == r.size() ? v : -1;
}

// A cross-reference section at off: "xref" or "N G obj" (an xref stream).
bool XrefAt(Candidate& c, uint64_t off) {
  const ByteReader r = c.Peek(off, 32);
  if (HasText(r, 0, "xref")) return true;
  size_t i = 0;
  while (i < r.size() && Digit(r.U8(i))) ++i;
  if (i == 0 || i >= r.size() || !Space(r.U8(i))) return false;
  while (i < r.size() && Space(r.U8(i))) ++i;
  const size_t g = i;
  while (i < r.size() && Digit(r.U8(i))) ++i;
  if (i == g) return false;
  while (i < r.size() && Space(r.U8(i))) ++i;
  return HasText(r, i, "obj");
}

// The /Prev value in the trailer or xref stream dictionary after off, or -1.
int64_t PrevOf(Candidate& c, uint64_t xref, uint64_t eofAt) {
  const uint64_t at = c.FindLast(xref, eofAt, "/Prev");
  if (at == Candidate::kNotFound) return -1;
  const ByteReader r = c.Peek(at + 5, 24);
  size_t i = 0;
  while (i < r.size() && Space(r.U8(i))) ++i;
  int64_t v = 0;
  int digits = 0;
  while (i < r.size() && Digit(r.U8(i)) && digits < 15) v = v * 10 + (r.U8(i++) - '0'), ++digits;
  return digits ? v : -1;
}

// The end of the "%%EOF" line at eofAt: past its end-of-line.
uint64_t LineEnd(Candidate& c, uint64_t eofAt) {
  uint64_t end = eofAt + 5;
  for (int i = 0; i < 2; ++i) {
    bool ok = true;
    const uint8_t b = c.U8(end, &ok);
    if (!ok || (b != '\r' && b != '\n')) break;
    ++end;
    if (b == '\n') break;
  }
  return end;
}

int64_t InfoDate(Candidate& c, uint64_t end) {
  // The last /ModDate or /CreationDate: "(D:YYYYMMDDHHmmSS".
  for (const char* key : {"/ModDate", "/CreationDate"}) {
    const uint64_t at = c.FindLast(0, end, key);
    if (at == Candidate::kNotFound) continue;
    const ByteReader r = c.Peek(at, 48);
    std::string s(reinterpret_cast<const char*>(r.data()), r.size());
    const size_t d = s.find("(D:");
    if (d == std::string::npos || d + 17 > s.size()) continue;
    auto n = [&](size_t p, size_t len) {
      int v = 0;
      for (size_t k = p; k < p + len; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return -1;
        v = v * 10 + (s[k] - '0');
      }
      return v;
    };
    const int64_t t = CivilSeconds(n(d + 3, 4), n(d + 7, 2), n(d + 9, 2), n(d + 11, 2),
                                   n(d + 13, 2), n(d + 15, 2));
    if (t != kNoTime) return t;
  }
  return kNoTime;
}

}  // namespace

bool StartsPdf(const ByteReader& h) {
  return HasText(h, 0, "%PDF-") && Digit(h.U8(5)) && h.U8(6) == '.' && Digit(h.U8(7));
}

Measurement MeasurePdf(Candidate& c) {
  uint8_t head[8];
  if (!c.Read(0, head, sizeof head) || !StartsPdf(ByteReader(head, sizeof head)))
    return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kPdf;
  uint64_t end = 0, reach = 0;
  int64_t lastXref = -1;
  uint64_t from = 8;
  for (int i = 0; i < kMaxUpdates; ++i) {
    const uint64_t to = end ? std::max(reach, end + kUpdateReach) : c.Limit();
    const uint64_t eofAt = c.Find(from, to, "%%EOF");
    if (eofAt == Candidate::kNotFound) break;
    from = eofAt + 5;
    const int64_t xref = StartxrefBefore(c, eofAt);
    if (xref <= 0 || static_cast<uint64_t>(xref) >= eofAt ||
        !XrefAt(c, static_cast<uint64_t>(xref)))
      continue;
    // A later section must go back to the one before (an update), or be the one
    // that an earlier section pointed forward to (a linearized file).
    const int64_t prev = PrevOf(c, static_cast<uint64_t>(xref), eofAt);
    const bool chained = end == 0 || prev == lastXref || static_cast<uint64_t>(xref) <= reach;
    if (!chained) continue;
    if (prev > 0) reach = std::max(reach, static_cast<uint64_t>(prev));
    lastXref = xref;
    end = LineEnd(c, eofAt);
  }
  if (end == 0) {
    m.length = c.Limit();
    m.cut = true;
    m.brokeAt = m.length;
    return m;
  }
  m.length = end;
  m.valid = true;
  m.contentTime = InfoDate(c, end);
  return m;
}

}  // namespace tvo::carve
