#include "carve/formats/png.h"

#include <libdeflate.h>

#include <string_view>

namespace tvo::carve {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
constexpr uint32_t kMaxChunk = 1u << 31;
constexpr uint32_t kMaxChunks = 1u << 22;

bool ChunkTypeLetters(uint32_t type) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = static_cast<uint8_t>(type >> (24 - 8 * i));
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

}  // namespace

bool StartsPng(const ByteReader& head) {
  return HasText(head, 0, kSignature) && Be32(head, 8) == 13 && Be32(head, 12) == Tag("IHDR");
}

Measurement MeasurePng(Candidate& c) {
  Measurement m;
  m.kind = Kind::kPng;
  bool ok = true;
  uint8_t sig[8];
  if (!c.Read(0, sig, 8) || std::string_view(reinterpret_cast<char*>(sig), 8) != kSignature)
    return NotRecognised();
  m.recognised = true;
  uint64_t pos = 8;
  for (uint32_t n = 0; n < kMaxChunks; ++n) {
    const uint32_t len = c.U32Be(pos, &ok);
    const uint32_t type = c.U32Be(pos + 4, &ok);
    const bool typeOk = ok && len < kMaxChunk && ChunkTypeLetters(type) &&
                        (n > 0 || (type == Tag("IHDR") && len == 13));
    if (!typeOk || !c.Has(pos + 8, uint64_t{len} + 4)) {
      m.goodBelow = pos;
      m.brokeAt = std::min(pos + 12 + (ok ? uint64_t{len} : 0), c.Limit());
      m.length = std::min(pos, c.Limit());
      return m;
    }
    // CRC over type and data, in window-sized steps.
    uint32_t crc = 0;
    for (uint64_t at = pos + 4, left = uint64_t{len} + 4; left > 0;) {
      const ByteReader r =
          c.Peek(at, static_cast<size_t>(std::min<uint64_t>(left, Candidate::kWindow)));
      if (r.size() == 0) break;
      crc = libdeflate_crc32(crc, r.data(), r.size());
      at += r.size();
      left -= r.size();
    }
    const uint64_t end = pos + 12 + len;
    if (c.U32Be(end - 4, &ok) != crc || !ok) {
      m.goodBelow = pos;
      m.brokeAt = end;
      m.length = pos;
      return m;
    }
    pos = end;
    if (type == Tag("IEND")) {
      m.length = pos;
      m.valid = true;
      return m;
    }
  }
  m.length = pos;
  m.brokeAt = pos;
  m.goodBelow = pos;
  return m;
}

}  // namespace tvo::carve
