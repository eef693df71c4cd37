/*
 * Measures a gzip file by inflating its members in turn and comparing the CRC-32 and size of the
 * output with their trailers. MeasureGzip steps over the optional header fields, and InflateMember
 * reports where the deflate data ends, which is where the trailer starts. The position moves on
 * after a member that checks out, so the length covers proven members alone.
 */
#include "carve/formats/gzip.h"

#include <zlib.h>

#include <vector>

#include "carve/content_time.h"

namespace tvo::carve {
namespace {

constexpr uint8_t kText = 1, kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16;
constexpr uint8_t kReserved = 0xE0;
constexpr int kMaxMembers = 4096;
constexpr size_t kChunk = 1 << 16;

// Past a zero-terminated field; false when it does not end within reach.
bool SkipText(Candidate& c, uint64_t* pos) {
  // The cap bounds the scan when the bytes are not a name or comment at all.
  for (int i = 0; i < 65536; ++i) {
    bool ok = true;
    const uint8_t b = c.U8((*pos)++, &ok);
    if (!ok) return false;
    if (b == 0) return true;
  }
  return false;
}

// Inflates one member's data from at: its end, CRC-32 and size. False on a broken
// stream or one that runs out.
bool InflateMember(Candidate& c, uint64_t at, uint64_t* end, uint32_t* crc, uint64_t* size) {
  z_stream z{};
  // Negative window bits make zlib expect raw deflate data, since header and trailer are handled
  // by the caller.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(kChunk);
  uint32_t sum = crc32(0, nullptr, 0);
  uint64_t pos = at, produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      const ByteReader r = c.Peek(pos, kChunk);
      if (r.size() == 0) break;
      z.next_in = const_cast<Bytef*>(r.data());
      z.avail_in = static_cast<uInt>(r.size());
      // pos counts bytes handed to zlib, not bytes used. If it is 65536 past the start with 100
      // bytes unread, the member's data ends at 65436.
      pos += r.size();
    }
    z.next_out = out.data();
    // The same buffer is overwritten on each turn; the output is needed just for its checksum and
    // count.
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = out.size() - z.avail_out;
    sum = crc32(sum, out.data(), static_cast<uInt>(got));
    produced += got;
    if (rc != Z_OK && rc != Z_STREAM_END) break;
  }
  *end = pos - z.avail_in;
  *crc = sum;
  *size = produced;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool MemberHeader(const ByteReader& h) {
  return h.U8(0) == 0x1F && h.U8(1) == 0x8B && h.U8(2) == 8 && !(h.U8(3) & kReserved);
}

}  // namespace

bool StartsGzip(const ByteReader& h) {
  // Extra flags 0, 2 or 4; an operating system code that exists.
  return MemberHeader(h) && (h.U8(8) == 0 || h.U8(8) == 2 || h.U8(8) == 4) &&
         (h.U8(9) <= 13 || h.U8(9) == 255);
}

Measurement MeasureGzip(Candidate& c) {
  uint8_t head[10];
  if (!c.Read(0, head, sizeof head) || !StartsGzip(ByteReader(head, sizeof head)))
    return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kGzip;
  const int64_t t = ByteReader(head, sizeof head).U32(4);
  // A stamp of 0, gzip's way of saying none, fails this test and leaves the time unset.
  if (PlausibleTime(t)) m.contentTime = t;
  uint64_t pos = 0;
  for (int member = 0; member < kMaxMembers; ++member) {
    uint8_t h[10];
    if (!c.Read(pos, h, sizeof h) || !MemberHeader(ByteReader(h, sizeof h))) break;
    const uint8_t flags = h[3];
    uint64_t at = pos + 10;
    bool ok = true;
    // The extra field is its two-byte length followed by that many bytes.
    if (flags & kExtra) at += 2 + uint64_t{c.U16Le(at, &ok)};
    if ((flags & kName) && !SkipText(c, &at)) ok = false;
    if ((flags & kComment) && !SkipText(c, &at)) ok = false;
    if (flags & kHeaderCrc) at += 2;
    (void)kText;
    uint64_t end = 0, size = 0;
    uint32_t crc = 0;
    // The order matters: end is set by InflateMember, and the trailer is read from there. The
    // stored size is modulo 2^32, so a 5 GiB member carries 1 GiB.
    if (!ok || !InflateMember(c, at, &end, &crc, &size) || c.U32Le(end, &ok) != crc ||
        c.U32Le(end + 4, &ok) != static_cast<uint32_t>(size) || !ok) {
      if (member > 0) break;  // what follows the members is something else
      m.brokeAt = std::min(end + 8, c.Limit());
      m.goodBelow = std::min(at, m.brokeAt);  // an extra field may reach past the end
      m.length = m.brokeAt;
      return m;
    }
    // Past the trailer, four bytes of CRC-32 and four of size.
    pos = end + 8;
  }
  // At least one member has passed by now, as a failure in the first returns from inside the loop.
  m.length = pos;
  m.valid = true;
  return m;
}

}  // namespace tvo::carve
