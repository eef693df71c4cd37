#include "carve/formats/rar.h"

#include <libdeflate.h>

#include <string_view>
#include <vector>

#include "carve/content_time.h"

namespace tvo::carve {
namespace {

constexpr std::string_view kRar4("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5("Rar!\x1A\x07\x01\x00", 8);
constexpr uint32_t kMaxBlocks = 1u << 20;

constexpr uint8_t kRar4File = 0x74, kRar4End = 0x7B;
constexpr uint16_t kRar4LongBlock = 0x8000, kRar4HighSize = 0x0100;
constexpr uint64_t kRar5File = 2, kRar5End = 5;
constexpr uint64_t kRar5HasExtra = 1, kRar5HasData = 2;
constexpr uint64_t kRar5FileHasTime = 2;

uint32_t Crc32(const ByteReader& r) { return libdeflate_crc32(0, r.data(), r.size()); }

bool Vint(const ByteReader& r, size_t* at, uint64_t* v) {
  *v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (!r.Has(*at, 1)) return false;
    const uint8_t b = r.U8((*at)++);
    *v |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

Measurement Broken(Measurement m, uint64_t at, uint64_t good) {
  m.brokeAt = at;
  m.goodBelow = std::min(good, at);
  m.length = at;
  return m;
}

Measurement Rar4(Candidate& c, Measurement m) {
  uint64_t pos = kRar4.size();
  for (uint32_t n = 0; n < kMaxBlocks; ++n) {
    uint8_t h[7];
    if (!c.Read(pos, h, sizeof h)) return Broken(m, std::min(pos, c.Limit()), pos);
    const ByteReader b(h, sizeof h);
    const uint8_t type = b.U8(2);
    const uint16_t flags = b.U16(3), size = b.U16(5);
    if (size < 7) return Broken(m, pos, pos);
    const ByteReader header = c.Peek(pos, size);
    if (header.size() != size || (Crc32(header.Sub(2, size - 2u)) & 0xFFFF) != b.U16(0))
      return Broken(m, pos, pos);
    uint64_t data = 0;
    if (flags & kRar4LongBlock) {
      data = header.U32(7);
      if (type == kRar4File && (flags & kRar4HighSize)) data |= uint64_t{header.U32(32)} << 32;
    }
    if (type == kRar4File) {
      const int64_t t = DosTime(static_cast<uint16_t>(header.U32(20) >> 16),
                                static_cast<uint16_t>(header.U32(20)));
      if (PlausibleTime(t) && (m.contentTime == kNoTime || t > m.contentTime)) m.contentTime = t;
    }
    const uint64_t next = pos + size + data;
    if (!c.Has(0, next)) return Broken(m, c.Limit(), pos);
    pos = next;
    if (type == kRar4End) {
      m.length = pos;
      m.valid = true;
      return m;
    }
  }
  return Broken(m, pos, pos);
}

Measurement Rar5(Candidate& c, Measurement m) {
  uint64_t pos = kRar5.size();
  for (uint32_t n = 0; n < kMaxBlocks; ++n) {
    const ByteReader pre = c.Peek(pos, 4 + 3);
    size_t at = 4;
    uint64_t headerSize = 0;
    if (!Vint(pre, &at, &headerSize) || headerSize == 0 || headerSize > (1u << 21))
      return Broken(m, std::min(pos, c.Limit()), pos);
    const size_t total = at + static_cast<size_t>(headerSize);
    std::vector<uint8_t> raw(total);
    if (!c.Read(pos, raw.data(), total)) return Broken(m, c.Limit(), pos);
    const ByteReader b(raw.data(), raw.size());
    if (Crc32(b.Sub(4, total - 4)) != b.U32(0)) return Broken(m, pos, pos);
    uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!Vint(b, &at, &type) || !Vint(b, &at, &flags)) return Broken(m, pos, pos);
    if ((flags & kRar5HasExtra) && !Vint(b, &at, &extra)) return Broken(m, pos, pos);
    if ((flags & kRar5HasData) && !Vint(b, &at, &data)) return Broken(m, pos, pos);
    if (type == kRar5File) {
      uint64_t fileFlags = 0, unpacked = 0, attributes = 0;
      if (Vint(b, &at, &fileFlags) && Vint(b, &at, &unpacked) && Vint(b, &at, &attributes) &&
          (fileFlags & kRar5FileHasTime) && b.Has(at, 4)) {
        const int64_t t = b.U32(at);
        if (PlausibleTime(t) && (m.contentTime == kNoTime || t > m.contentTime)) m.contentTime = t;
      }
    }
    const uint64_t next = pos + total + data;
    if (next < pos || !c.Has(0, next)) return Broken(m, c.Limit(), pos);
    pos = next;
    if (type == kRar5End) {
      m.length = pos;
      m.valid = true;
      return m;
    }
  }
  return Broken(m, pos, pos);
}

}  // namespace

bool StartsRar(const ByteReader& h) {
  if (HasText(h, 0, kRar5)) return true;
  // RAR 4: the marker block, then the archive header block (type 0x73).
  return HasText(h, 0, kRar4) && h.U8(9) == 0x73;
}

Measurement MeasureRar(Candidate& c) {
  uint8_t head[16] = {};
  if (!c.Read(0, head, 10) || !StartsRar(ByteReader(head, sizeof head))) return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kRar;
  return HasText(ByteReader(head, sizeof head), 0, kRar5) ? Rar5(c, m) : Rar4(c, m);
}

}  // namespace tvo::carve
