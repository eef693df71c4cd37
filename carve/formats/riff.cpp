#include "carve/formats/riff.h"

namespace tvo::carve {
namespace {

constexpr int kMaxChunks = 1 << 20;
constexpr int kMaxPieces = 4096;

bool Printable(uint32_t id) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = static_cast<uint8_t>(id >> (8 * i));
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

constexpr uint32_t Id(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Walks the chunks of [at, end); true when they fill it exactly. Notes fmt and data.
bool WalkChunks(Candidate& c, uint64_t at, uint64_t end, bool* fmt, bool* data) {
  for (int i = 0; i < kMaxChunks && at < end; ++i) {
    bool ok = true;
    const uint32_t id = c.U32Le(at, &ok);
    const uint32_t size = c.U32Le(at + 4, &ok);
    if (!ok || !Printable(id)) return false;
    if (id == Id("fmt ")) *fmt = true;
    if (id == Id("data") || id == Id("movi") || id == Id("LIST")) *data = true;
    at += 8 + uint64_t{size} + (size & 1);
  }
  // A writer may leave the last pad byte out.
  return at == end || at == end + 1;
}

}  // namespace

bool StartsRiff(const ByteReader& h) {
  if (!HasText(h, 0, "RIFF")) return false;
  if (!HasText(h, 8, "AVI ") && !HasText(h, 8, "WAVE")) return false;
  return h.U32(4) >= 12 && Printable(h.U32(12));
}

Measurement MeasureRiff(Candidate& c) {
  uint8_t head[16] = {};
  if (!c.Read(0, head, sizeof head)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  if (!StartsRiff(h)) return NotRecognised();
  Measurement m;
  m.recognised = true;
  const bool avi = HasText(h, 8, "AVI ");
  m.kind = avi ? Kind::kAvi : Kind::kWav;
  uint64_t pos = 0;
  bool fmt = false, data = false;
  for (int piece = 0; piece < kMaxPieces; ++piece) {
    bool ok = true;
    const uint32_t size = c.U32Le(pos + 4, &ok);
    const uint64_t end = pos + 8 + size;
    if (!ok || !c.Has(pos, end - pos)) {
      m.goodBelow = pos;
      m.brokeAt = c.Limit();
      m.length = c.Limit();
      return m;
    }
    if (!WalkChunks(c, pos + 12, end, &fmt, &data)) {
      m.goodBelow = pos;
      m.brokeAt = end;
      m.length = end;
      return m;
    }
    pos = end;
    // An AVI larger than a RIFF piece continues in RIFF AVIX pieces.
    uint8_t next[12];
    if (!avi || !c.Read(pos, next, sizeof next)) break;
    const ByteReader n(next, sizeof next);
    if (!HasText(n, 0, "RIFF") || !HasText(n, 8, "AVIX")) break;
  }
  m.length = pos;
  m.valid = avi ? data : fmt && data;
  if (!m.valid) m.brokeAt = pos;
  return m;
}

}  // namespace tvo::carve
