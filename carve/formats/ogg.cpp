/*
 * Walks an Ogg file page by page, checking the checksum of each page and keeping the serial
 * numbers of the streams still open. The file is complete when the last open stream closes; a page
 * that fails a check before then ends the walk at its start.
 */
#include "carve/formats/ogg.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tvo::carve {
namespace {

constexpr uint32_t kMaxPages = 1u << 24;
constexpr size_t kMaxStreams = 64;
constexpr uint8_t kFirstPage = 2, kLastPage = 4;

// Ogg's CRC runs from the top bit down, without reflection, so the usual reflected CRC-32 table
// would not match.
constexpr std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kCrc = CrcTable();

uint32_t PageCrc(const ByteReader& page) {
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    // The checksum was computed with its own field, bytes 22 to 25, set to zero.
    const uint8_t b = (i >= 22 && i < 26) ? 0 : page.U8(i);
    crc = (crc << 8) ^ kCrc[(crc >> 24) ^ b];
  }
  return crc;
}

}  // namespace

bool StartsOgg(const ByteReader& h) {
  return HasText(h, 0, "OggS") && h.U8(4) == 0 && (h.U8(5) & kFirstPage) && h.U8(26) > 0;
}

Measurement MeasureOgg(Candidate& c) {
  uint8_t head[27];
  if (!c.Read(0, head, sizeof head) || !StartsOgg(ByteReader(head, sizeof head)))
    return NotRecognised();
  Measurement m;
  m.kind = Kind::kOgg;
  std::vector<uint32_t> open;
  uint64_t pos = 0;
  for (uint32_t n = 0; n < kMaxPages; ++n) {
    uint8_t hdr[27 + 255];
    const bool haveHeader = c.Read(pos, hdr, 27) && HasText(ByteReader(hdr, 27), 0, "OggS");
    const uint8_t segs = hdr[26];
    if (!haveHeader || hdr[4] != 0 || !c.Read(pos + 27, hdr + 27, segs)) break;
    uint64_t body = 0;
    // Segment sizes 255 and 10 give a body of 265 and a page of 27 + 2 + 265 = 294 bytes.
    for (int i = 0; i < segs; ++i) body += hdr[27 + i];
    const uint64_t len = 27 + uint64_t{segs} + body;
    const ByteReader page = c.Peek(pos, static_cast<size_t>(len));
    const ByteReader hr(hdr, 27);
    if (page.size() != len || PageCrc(page) != hr.U32(22)) break;
    const uint8_t type = hr.U8(5);
    const uint32_t serial = hr.U32(14);
    const auto it = std::find(open.begin(), open.end(), serial);
    if (type & kFirstPage) {
      // A serial may not open twice at once; the break leaves this page out of the length.
      if (it != open.end() || open.size() >= kMaxStreams) break;
      open.push_back(serial);
    } else if (it == open.end()) {
      break;  // a page of a stream that is not open: another file
    }
    m.recognised = true;
    pos += len;
    if (type & kLastPage) {
      open.erase(std::find(open.begin(), open.end(), serial));
      // Interleaved streams close separately, so one last page is not enough while others remain
      // open.
      if (open.empty()) {
        m.length = pos;
        m.valid = true;
        return m;
      }
    }
    m.goodBelow = pos;
  }
  if (!m.recognised) return NotRecognised();
  m.length = pos;
  m.brokeAt = pos;
  return m;
}

}  // namespace tvo::carve
