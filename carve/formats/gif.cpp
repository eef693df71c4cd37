/*
 * Walks a GIF block by block from the screen descriptor to the trailer, which gives the exact
 * length. Colour tables are skipped by their computed size and image or extension data by its
 * sub-block chain. Image data is not decompressed, so validity rests on the block structure and on
 * at least one image being present.
 */
#include "carve/formats/gif.h"

namespace tvo::carve {
namespace {

constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr int kMaxBlocks = 1 << 24;

// Past a chain of sub-blocks (a size byte, then that many bytes; 0 ends it).
bool SkipSubBlocks(Candidate& c, uint64_t* pos) {
  for (int i = 0; i < kMaxBlocks; ++i) {
    bool ok = true;
    const uint8_t n = c.U8(*pos, &ok);
    if (!ok) return false;
    *pos += 1 + uint64_t{n};
    if (n == 0) return true;
  }
  return false;
}

}  // namespace

bool StartsGif(const ByteReader& head) {
  if (!HasText(head, 0, "GIF87a") && !HasText(head, 0, "GIF89a")) return false;
  return head.U16(6) != 0 && head.U16(8) != 0;  // a screen of some size
}

Measurement MeasureGif(Candidate& c) {
  Measurement m;
  m.kind = Kind::kGif;
  uint8_t screen[13];
  if (!c.Read(0, screen, sizeof screen)) return NotRecognised();
  const ByteReader s(screen, sizeof screen);
  if (!StartsGif(s)) return NotRecognised();
  m.recognised = true;
  uint64_t pos = 13;
  // The low three bits n give 2 << n colours of three bytes: n = 7 means 256 colours and 768
  // bytes.
  if (s.U8(10) & 0x80) pos += 3u * (2u << (s.U8(10) & 7));
  bool images = false;
  for (int i = 0; i < kMaxBlocks; ++i) {
    bool ok = true;
    const uint64_t blockAt = pos;
    const uint8_t kind = c.U8(pos, &ok);
    if (!ok) break;
    if (kind == kTrailer) {
      m.length = pos + 1;
      m.valid = images;
      if (!images) m.brokeAt = m.length;
      return m;
    }
    if (kind == kExtension) {
      // Past the introducer and the label; what follows is a sub-block chain, as with images.
      pos += 2;
    } else if (kind == kImage) {
      uint8_t d[10];
      if (!c.Read(pos, d, sizeof d)) break;
      const ByteReader r(d, sizeof d);
      pos += 10;
      if (r.U8(9) & 0x80) pos += 3u * (2u << (r.U8(9) & 7));
      bool lzwOk = true;
      const uint8_t lzw = c.U8(pos, &lzwOk);
      // The code size byte is the one check on image data, and catches many wrong continuations
      // right after a descriptor.
      if (!lzwOk || lzw < 1 || lzw > 11) {
        m.goodBelow = blockAt;
        m.brokeAt = pos;
        m.length = blockAt;
        return m;
      }
      pos += 1;
      images = true;
    } else {
      m.goodBelow = blockAt;
      m.brokeAt = pos;
      m.length = blockAt;
      return m;
    }
    if (!SkipSubBlocks(c, &pos)) break;
    // The mark stays at this block's start: a wrong byte inside a chain can go unnoticed until the
    // next block's kind is read.
    m.goodBelow = blockAt;
  }
  // No trailer was reached. A skip may have carried pos past the end, hence the clamp.
  m.length = std::min(pos, c.Limit());
  m.brokeAt = m.length;
  return m;
}

}  // namespace tvo::carve
