/*
 * Recognises a bitmap by its header fields and takes its length from the size stored there. The
 * pixel size worked out from width, height and bit depth serves as a cross-check on that stored
 * size. Pixel values themselves are not examined, so a bitmap with foreign bytes in its pixels
 * still measures as valid.
 */
#include "carve/formats/bmp.h"

#include <cstdlib>

namespace tvo::carve {
namespace {

bool KnownDibSize(uint32_t n) {
  return n == 12 || n == 40 || n == 52 || n == 56 || n == 64 || n == 108 || n == 124;
}

// Bytes the uncompressed pixels take, or 0 when the header does not tell.
uint64_t PixelBytes(const ByteReader& h) {
  const uint32_t dib = h.U32(14);
  int64_t width, height;
  uint16_t bits;
  uint32_t compression = 0;
  if (dib == 12) {
    width = h.U16(18);
    height = h.U16(20);
    bits = h.U16(24);
  } else {
    width = static_cast<int32_t>(h.U32(18));
    // A negative height marks rows stored top down; the magnitude is what counts for the size.
    height = std::llabs(static_cast<int32_t>(h.U32(22)));
    bits = h.U16(28);
    compression = h.U32(30);
  }
  // For other compression values the size cannot be computed; 0 makes the caller skip the fit
  // check.
  if (compression != 0 && compression != 3 && compression != 6) return 0;
  // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, rounded up to 8 words or 32
  // bytes.
  const uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  return row * static_cast<uint64_t>(height);
}

}  // namespace

bool StartsBmp(const ByteReader& h) {
  if (h.U8(0) != 'B' || h.U8(1) != 'M' || h.U32(6) != 0) return false;
  const uint32_t size = h.U32(2), offset = h.U32(10), dib = h.U32(14);
  if (!KnownDibSize(dib) || offset < 14 + dib || size <= offset) return false;
  const uint16_t planes = dib == 12 ? h.U16(22) : h.U16(26);
  const uint16_t bits = dib == 12 ? h.U16(24) : h.U16(28);
  if (planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const int64_t width = dib == 12 ? h.U16(18) : static_cast<int32_t>(h.U32(18));
  return width > 0;
}

Measurement MeasureBmp(Candidate& c) {
  // Thirty bytes are required, enough for the bit count at 28, the furthest field StartsBmp reads.
  uint8_t head[54] = {};
  if (!c.Read(0, head, 30)) return NotRecognised();
  c.Read(0, head, sizeof head);
  const ByteReader h(head, sizeof head);
  if (!StartsBmp(h)) return NotRecognised();
  Measurement m;
  m.kind = Kind::kBmp;
  m.recognised = true;
  const uint64_t size = h.U32(2);
  const uint64_t pixels = PixelBytes(h);
  // The pixels must fit in the size the header gives (some writers pad a little).
  const bool fits = pixels == 0 || h.U32(10) + pixels <= size;
  // A bitmap cut short gets the length that is there, but fails the Has test for its full size.
  m.length = std::min(size, c.Limit());
  m.valid = fits && c.Has(0, size);
  if (!m.valid) m.brokeAt = m.length;
  return m;
}

}  // namespace tvo::carve
