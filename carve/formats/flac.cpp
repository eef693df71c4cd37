/*
 * Finds the end of a FLAC stream by walking its metadata blocks and then its audio frames one by
 * one. Frames carry no length, so a running CRC-16 is compared at successive positions until it
 * matches and a further header, or the stream's end, confirms the spot. STREAMINFO supplies the
 * limits used on the way: largest block, largest frame and total samples. The walk's position and
 * sample count decide length and validity.
 */
#include "carve/formats/flac.h"

#include <array>

namespace tvo::carve {
namespace {

constexpr int kMaxMetadataBlocks = 1024;
constexpr uint32_t kMaxFrames = 1u << 24;
constexpr uint32_t kStreamInfo = 0;

// Entry i is the remainder after shifting byte i through eight steps, high bit first. Entry 1
// reaches 0x80 after seven shifts, and the eighth drops that bit and leaves 0x07.
constexpr std::array<uint8_t, 256> Crc8Table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    t[i] = c;
  }
  return t;
}
// The same scheme with the byte in the upper half of a 16-bit register; entry 1 is 0x8005.
constexpr std::array<uint16_t, 256> Crc16Table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr auto kCrc8 = Crc8Table();
constexpr auto kCrc16 = Crc16Table();

struct StreamInfo {
  uint32_t minBlock = 0, maxBlock = 0, maxFrame = 0, sampleRate = 0;
  uint64_t samples = 0;
};

// Parses a frame header at the start of r; its block size in samples, 0 if none.
uint32_t FrameHeader(const ByteReader& r, const StreamInfo& si, size_t* headerLen) {
  // The last bit of the second byte is masked off, so both 0xF8 and 0xF9 pass.
  if (r.size() < 6 || r.U8(0) != 0xFF || (r.U8(1) & 0xFE) != 0xF8) return 0;
  const uint8_t b2 = r.U8(2), b3 = r.U8(3);
  const int blockCode = b2 >> 4, rateCode = b2 & 15;
  const int channels = b3 >> 4, sampleSize = (b3 >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || channels > 10 || sampleSize == 3 || sampleSize == 7 ||
      (b3 & 1))
    return 0;
  size_t at = 4;
  // The frame or sample number, UTF-8 coded (up to 7 bytes).
  const uint8_t lead = r.U8(at);
  int extra = 0;
  if (lead < 0x80)
    extra = 0;
  else if ((lead & 0xE0) == 0xC0)
    extra = 1;
  else if ((lead & 0xF0) == 0xE0)
    extra = 2;
  else if ((lead & 0xF8) == 0xF0)
    extra = 3;
  else if ((lead & 0xFC) == 0xF8)
    extra = 4;
  else if ((lead & 0xFE) == 0xFC)
    extra = 5;
  else if (lead == 0xFE)
    extra = 6;
  else
    return 0;
  ++at;
  for (int i = 0; i < extra; ++i, ++at)
    if (!r.Has(at, 1) || (r.U8(at) & 0xC0) != 0x80) return 0;
  // Codes 2 to 5 give 576 to 4608 samples and 8 to 15 give 256 to 32768. Codes 6 and 7 store the
  // size less one after the frame number, so at must move past it.
  uint32_t block = 0;
  if (blockCode == 1)
    block = 192;
  else if (blockCode <= 5)
    block = 576u << (blockCode - 2);
  else if (blockCode == 6)
    block = r.U8(at++) + 1u;
  else if (blockCode == 7)
    block = Be16(r, at) + 1u, at += 2;
  else
    block = 256u << (blockCode - 8);
  // The sample rate is not used; its extra bytes are stepped over to reach the CRC-8 and are
  // covered by it.
  if (rateCode == 12)
    at += 1;
  else if (rateCode == 13 || rateCode == 14)
    at += 2;
  if (!r.Has(at, 1)) return 0;
  uint8_t crc = 0;
  for (size_t i = 0; i < at; ++i) crc = kCrc8[crc ^ r.U8(i)];
  if (crc != r.U8(at)) return 0;
  // A header with a good CRC-8 is still refused when its block exceeds the stream's stated
  // maximum.
  if (si.maxBlock && block > si.maxBlock) return 0;
  *headerLen = at + 1;
  return block;
}

}  // namespace

bool StartsFlac(const ByteReader& h) {
  // STREAMINFO first, 34 bytes long.
  return HasText(h, 0, "fLaC") && (h.U8(4) & 0x7F) == kStreamInfo && h.U8(5) == 0 && h.U8(6) == 0 &&
         h.U8(7) == 34;
}

Measurement MeasureFlac(Candidate& c) {
  uint8_t head[42];
  if (!c.Read(0, head, sizeof head)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  if (!StartsFlac(h)) return NotRecognised();
  Measurement m;
  m.recognised = true;
  m.kind = Kind::kFlac;
  StreamInfo si;
  si.minBlock = Be16(h, 8);
  si.maxBlock = Be16(h, 10);
  si.maxFrame = (uint32_t{h.U8(15)} << 16) | Be16(h, 16);
  const uint64_t packed = Be64(h, 18);
  // The top 20 bits hold the sample rate and the low 36 the total sample count, where 0 means
  // unknown.
  si.sampleRate = static_cast<uint32_t>(packed >> 44);
  si.samples = packed & ((uint64_t{1} << 36) - 1);
  uint64_t pos = 4;
  for (int i = 0; i < kMaxMetadataBlocks; ++i) {
    bool ok = true;
    const uint32_t bh = c.U32Be(pos, &ok);
    if (!ok) return m;
    // The stored length leaves out the block's own four header bytes; the top bit marks the last
    // block.
    pos += 4 + (bh & 0xFFFFFF);
    if (bh & 0x80000000u) break;
  }
  if (!c.Has(pos, 0)) {
    m.length = c.Limit();
    m.brokeAt = m.length;
    return m;
  }
  // Without a sample count or a largest frame the frames' end is not told.
  const uint32_t maxFrame = si.maxFrame ? si.maxFrame : (1u << 24);
  uint64_t samples = 0;
  for (uint32_t f = 0; f < kMaxFrames; ++f) {
    // The frame and the next one's header, in one view.
    const ByteReader fr = c.Peek(pos, static_cast<size_t>(maxFrame) + 2 + 32);
    size_t headerLen = 0;
    const uint32_t block = FrameHeader(fr, si, &headerLen);
    // With no sample total this is the normal way out of the loop; with one, the count falls short
    // and the stream is not valid.
    if (block == 0) break;
    // The frame ends where the CRC-16 of all before matches the next two bytes,
    // and the next frame's header (or the stream's end) stands right there.
    const bool last = si.samples && samples + block >= si.samples;
    uint16_t crc = 0;
    size_t end = 0;
    // At step i the register covers bytes 0 to i - 1, so the comparison has to come before byte i
    // is folded in.
    for (size_t i = 0; i + 2 <= fr.size(); ++i) {
      if (i >= headerLen + 2 && Be16(fr, i) == crc) {
        size_t nextLen = 0;
        const ByteReader next = fr.Sub(i + 2, fr.size() - (i + 2));
        // A 16-bit match turns up by chance about once in 65536 positions, so a following header
        // is asked for as well. The last frame has none to ask for and takes the first match.
        if (last || next.size() == 0 || FrameHeader(next, si, &nextLen)) {
          end = i + 2;
          break;
        }
      }
      crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[(crc >> 8) ^ fr.U8(i)]);
    }
    if (end == 0) {
      // The frames before pos are confirmed; the trouble lies somewhere in the view that was
      // searched.
      m.goodBelow = pos;
      m.brokeAt = pos + fr.size();
      m.length = pos;
      return m;
    }
    pos += end;
    samples += block;
    if (si.samples && samples >= si.samples) break;
  }
  m.length = pos;
  // A known total must be met exactly, so overshooting it fails too.
  m.valid = si.samples ? samples == si.samples : samples > 0;
  if (!m.valid) m.brokeAt = pos;
  return m;
}

}  // namespace tvo::carve
