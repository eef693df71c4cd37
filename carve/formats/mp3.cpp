/*
 * Recognises MPEG audio and finds where it ends by hopping from one frame header to the next.
 * MpegFrameLength turns a header, read big-endian, into a byte count, with 0 for anything that
 * cannot be a frame, and both the quick test of a head and the full measurement rest on it. The
 * measurement skips a leading tag, then walks frames until a header fails, its stream bits change
 * or the frame runs past the data.
 */
#include "carve/formats/mp3.h"

namespace tvo::carve {
namespace {

// Frames in a row that a file without an ID3 tag must open with.
constexpr int kFramesWithoutTag = 4;
constexpr uint32_t kMaxFrames = 1u << 24;

// Each byte carries 7 bits, so 00 00 02 01 gives 2 * 128 + 1 = 257. UINT32_MAX can stand for a bad
// byte because four such bytes reach only 2^28 - 1.
uint32_t SyncsafeSize(const ByteReader& h, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = h.U8(at + i);
    if (b & 0x80) return UINT32_MAX;
    v = v << 7 | b;
  }
  return v;
}

bool Id3Header(const ByteReader& h) {
  return HasText(h, 0, "ID3") && h.U8(3) >= 2 && h.U8(3) <= 4 && h.U8(4) != 0xFF &&
         SyncsafeSize(h, 6) != UINT32_MAX;
}

// The fields that stay the same from frame to frame: version, layer, sample rate.
uint32_t StreamBits(uint32_t h) { return h & 0xFFFE0C00; }

}  // namespace

uint32_t MpegFrameLength(uint32_t h) {
  if ((h & 0xFFE00000) != 0xFFE00000) return 0;
  const int version = (h >> 19) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (h >> 17) & 3;    // 1: III, 2: II, 3: I
  const int rateIndex = (h >> 12) & 15;
  const int sampleIndex = (h >> 10) & 3;
  const int padding = (h >> 9) & 1;
  // Besides reserved values this keeps the lookups below in range: rate index 15, sample index 3
  // and layer 0 would all read past their tables. Rate index 0 (free format) states no bit rate to
  // compute a length from.
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return 0;
  if ((h & 3) == 2) return 0;  // reserved emphasis
  static constexpr int kRates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kSamples[3] = {44100, 48000, 32000};
  const bool v1 = version == 3;
  const int layerIndex = 3 - layer;  // 0: I, 1: II, 2: III
  const int bitrate = kRates[v1 ? 0 : 1][layerIndex][rateIndex] * 1000;
  int sampleRate = kSamples[sampleIndex];
  if (version == 2) sampleRate /= 2;
  if (version == 0) sampleRate /= 4;
  if (layerIndex == 0) return static_cast<uint32_t>((12 * bitrate / sampleRate + padding) * 4);
  const int perFrame = (layerIndex == 2 && !v1) ? 72 : 144;
  // Header 0xFFFB9000 is version 1, layer III, 128 kbit/s at 44100 Hz: 144 * 128000 / 44100 gives
  // 417 bytes, rounded down.
  return static_cast<uint32_t>(perFrame * bitrate / sampleRate + padding);
}

bool StartsMp3(const ByteReader& h) {
  if (Id3Header(h)) return true;
  const uint32_t first = Be32(h, 0);
  const uint32_t len = MpegFrameLength(first);
  if (len == 0) return false;
  // The next frame's header, where the head holds it, must follow on.
  if (len + 4 <= h.size()) {
    const uint32_t second = Be32(h, len);
    return MpegFrameLength(second) != 0 && StreamBits(second) == StreamBits(first);
  }
  return true;
}

Measurement MeasureMp3(Candidate& c) {
  uint8_t head[10] = {};
  if (!c.Read(0, head, sizeof head)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  Measurement m;
  m.kind = Kind::kMp3;
  uint64_t pos = 0;
  const bool tagged = Id3Header(h);
  if (tagged) {
    // The stored size leaves out the 10-byte header and the footer: size 257 with the footer flag
    // puts pos at 277.
    pos = 10 + uint64_t{SyncsafeSize(h, 6)} + ((h.U8(5) & 0x10) ? 10 : 0);
    // Some writers pad the tag with zeros past its size.
    for (int i = 0; i < 4096; ++i) {
      bool ok = true;
      if (c.U8(pos, &ok) != 0 || !ok) break;
      ++pos;
    }
  }
  const uint64_t audioStart = pos;
  uint32_t frames = 0, stream = 0;
  for (; frames < kMaxFrames; ++frames) {
    bool ok = true;
    const uint32_t fh = c.U32Be(pos, &ok);
    const uint32_t len = ok ? MpegFrameLength(fh) : 0;
    // Breaking before pos moves leaves it at the end of the last whole frame; the first frame has
    // no earlier stream bits to match.
    if (len == 0 || (frames > 0 && StreamBits(fh) != stream) || !c.Has(pos, len)) break;
    stream = StreamBits(fh);
    pos += len;
  }
  if (frames < (tagged ? 1u : static_cast<uint32_t>(kFramesWithoutTag))) return NotRecognised();
  m.recognised = true;
  // An ID3v1 tag after the last frame.
  uint8_t tag[3];
  if (c.Read(pos, tag, 3) && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G' && c.Has(pos, 128))
    pos += 128;
  m.length = pos;
  m.valid = pos > audioStart;
  m.cut = pos >= c.Limit();
  return m;
}

}  // namespace tvo::carve
