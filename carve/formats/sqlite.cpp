#include "carve/formats/sqlite.h"

#include <string_view>

namespace tvo::carve {
namespace {

constexpr std::string_view kMagic("SQLite format 3\0", 16);
constexpr size_t kHeaderSize = 100;

uint32_t PageSize(const ByteReader& h) {
  const uint16_t v = Be16(h, 16);
  if (v == 1) return 65536;
  if (v < 512 || (v & (v - 1))) return 0;
  return v;
}

}  // namespace

bool StartsSqlite(const ByteReader& h) {
  if (!HasText(h, 0, kMagic) || PageSize(h) == 0) return false;
  // File format versions, and the payload fractions every writer sets so.
  return (h.U8(18) == 1 || h.U8(18) == 2) && (h.U8(19) == 1 || h.U8(19) == 2) && h.U8(21) == 64 &&
         h.U8(22) == 32 && h.U8(23) == 32;
}

Measurement MeasureSqlite(Candidate& c) {
  uint8_t head[kHeaderSize + 8];
  if (!c.Read(0, head, sizeof head)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  if (!StartsSqlite(h)) return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kSqlite;
  const uint64_t pageSize = PageSize(h);
  const uint32_t pages = Be32(h, 28);
  const bool sizeValid = pages != 0 && Be32(h, 92) == Be32(h, 24);
  // Page 1's b-tree page: a table's leaf (13) or interior (5) page.
  const uint8_t pageType = h.U8(kHeaderSize);
  if (!sizeValid) {
    m.length = c.Limit();
    m.cut = true;
    return m;
  }
  m.length = pageSize * pages;
  m.valid = (pageType == 13 || pageType == 5) && c.Has(0, m.length) &&
            Be32(h, 32) < pages + 1u;  // the first freelist page lies inside
  if (!m.valid) {
    m.length = std::min(m.length, c.Limit());
    m.brokeAt = m.length;
  }
  return m;
}

}  // namespace tvo::carve
