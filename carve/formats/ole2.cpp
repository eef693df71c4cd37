#include "carve/formats/ole2.h"

#include <string>
#include <string_view>
#include <vector>

#include "carve/content_time.h"

namespace tvo::carve {
namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr uint32_t kFree = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxSector = 0xFFFFFFFA;
constexpr uint32_t kMaxFatSectors = 1u << 20;
constexpr uint32_t kMaxDirSectors = 1u << 16;
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kDirEntrySize = 128;

std::string EntryName(const ByteReader& e) {
  const uint16_t bytes = e.U16(64);
  std::string name;
  for (size_t i = 0; i + 1 < bytes && i < 64; i += 2) {
    const uint16_t ch = e.U16(i);
    if (ch == 0) break;
    name.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  return name;
}

}  // namespace

bool StartsOle2(const ByteReader& h) {
  if (!HasText(h, 0, kSignature) || h.U16(28) != 0xFFFE) return false;
  const uint16_t shift = h.U16(30), major = h.U16(26);
  return (major == 3 && shift == 9) || (major == 4 && shift == 12);
}

Measurement MeasureOle2(Candidate& c) {
  uint8_t head[512];
  if (!c.Read(0, head, sizeof head) || !StartsOle2(ByteReader(head, sizeof head)))
    return NotRecognised();
  const ByteReader h(head, sizeof head);
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kOle;
  const uint32_t shift = h.U16(30);
  const uint64_t sectorSize = uint64_t{1} << shift;
  const uint32_t perSector = static_cast<uint32_t>(sectorSize / 4);
  auto sectorAt = [&](uint32_t n) { return (uint64_t{n} + 1) << shift; };
  const uint32_t fatCount = h.U32(44);
  // No more FAT sectors than the bytes within reach could need.
  const uint64_t needed = c.Limit() / (sectorSize * perSector) + 1;
  if (fatCount == 0 || fatCount > kMaxFatSectors || fatCount > needed) {
    m.brokeAt = 512;
    m.length = 512;
    return m;
  }
  // The FAT sectors' numbers: the header's, then the DIFAT chain's.
  std::vector<uint32_t> fatSectors;
  for (uint32_t i = 0; i < kHeaderDifat && fatSectors.size() < fatCount; ++i)
    fatSectors.push_back(h.U32(76 + i * 4));
  uint32_t difat = h.U32(68);
  for (uint32_t i = 0; i < kMaxFatSectors && fatSectors.size() < fatCount && difat <= kMaxSector;
       ++i) {
    bool ok = true;
    for (uint32_t k = 0; k + 1 < perSector && fatSectors.size() < fatCount; ++k)
      fatSectors.push_back(c.U32Le(sectorAt(difat) + k * 4, &ok));
    difat = c.U32Le(sectorAt(difat) + (perSector - 1) * 4, &ok);
    if (!ok) break;
  }
  if (fatSectors.size() < fatCount) {
    m.length = c.Limit();
    m.brokeAt = m.length;
    return m;
  }
  // The FAT itself: the last sector in use, and the table for the directory chain.
  std::vector<uint32_t> fat;
  fat.reserve(size_t{fatCount} * perSector);
  int64_t lastUsed = -1;
  for (uint32_t s : fatSectors) {
    if (s > kMaxSector || !c.Has(sectorAt(s), sectorSize)) {
      m.length = c.Limit();
      m.brokeAt = m.length;
      return m;
    }
    for (uint32_t k = 0; k < perSector; ++k) {
      bool ok = true;
      const uint32_t v = c.U32Le(sectorAt(s) + k * 4, &ok);
      if (v != kFree) lastUsed = static_cast<int64_t>(fat.size());
      fat.push_back(v);
    }
  }
  const uint64_t end = sectorAt(static_cast<uint32_t>(lastUsed + 1));
  // The directory chain: every sector inside, the root entry first.
  uint32_t dir = h.U32(48);
  bool rootSeen = false;
  Kind kind = Kind::kOle;
  for (uint32_t i = 0; i < kMaxDirSectors && dir != kEndOfChain; ++i) {
    if (dir >= fat.size() || !c.Has(sectorAt(dir), sectorSize)) {
      m.length = std::min(end, c.Limit());
      m.brokeAt = m.length;
      return m;
    }
    for (uint64_t e = 0; e < sectorSize; e += kDirEntrySize) {
      uint8_t raw[kDirEntrySize];
      if (!c.Read(sectorAt(dir) + e, raw, sizeof raw)) break;
      const ByteReader entry(raw, sizeof raw);
      const std::string name = EntryName(entry);
      if (!rootSeen) {
        rootSeen = entry.U8(66) == 5 && name == "Root Entry";
        if (!rootSeen) {
          m.length = std::min(end, c.Limit());
          m.brokeAt = m.length;
          return m;
        }
        m.contentTime = FileTime1601(entry.U64(108));
        continue;
      }
      if (name == "WordDocument")
        kind = Kind::kDoc;
      else if (name == "Workbook" || name == "Book")
        kind = Kind::kXls;
      else if (name == "PowerPoint Document")
        kind = Kind::kPpt;
      else if (name.rfind("__substg1.0_", 0) == 0 && kind == Kind::kOle)
        kind = Kind::kMsg;
    }
    dir = fat[dir];
  }
  if (!PlausibleTime(m.contentTime)) m.contentTime = kNoTime;
  m.kind = kind;
  m.length = end;
  m.valid = rootSeen && c.Has(0, end);
  if (!m.valid) m.brokeAt = std::min(end, c.Limit());
  return m;
}

}  // namespace tvo::carve
