#include "carve/formats/png.h"

#include <libdeflate.h>
#include <zlib.h>

#include <vector>

#include <memory>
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

// The image data's zlib stream, fed chunk by chunk: where it stops making sense
// tells where a file runs into other data, long before the chunk's CRC does.
class ImageStream {
 public:
  ImageStream() { ok_ = inflateInit(&z_) == Z_OK; }
  ~ImageStream() {
    if (ok_) inflateEnd(&z_);
  }
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // Feeds the bytes; false at the first one the stream cannot take, whose index
  // goes to *failedAt.
  bool Feed(const ByteReader& r, size_t* failedAt) {
    if (!ok_ || ended_) return true;
    z_.next_in = const_cast<Bytef*>(r.data());
    z_.avail_in = static_cast<uInt>(r.size());
    // On while there is input, or output that did not fit.
    bool full = true;
    while ((z_.avail_in > 0 || full) && !ended_) {
      z_.next_out = out_;
      z_.avail_out = sizeof out_;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      full = z_.avail_out == 0;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR) {
        break;  // needs more input
      } else if (rc != Z_OK) {
        *failedAt = r.size() - z_.avail_in;
        return false;
      }
    }
    return true;
  }
  bool Ended() const { return ended_ || !ok_; }

 private:
  z_stream z_{};
  bool ok_ = false, ended_ = false;
  uint8_t out_[1 << 15];
};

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
  auto stream = std::make_unique<ImageStream>();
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
    // CRC over type and data, in window-sized steps; the image data inflated.
    uint32_t crc = 0;
    const bool imageData = type == Tag("IDAT");
    for (uint64_t at = pos + 4, left = uint64_t{len} + 4; left > 0;) {
      const ByteReader r =
          c.Peek(at, static_cast<size_t>(std::min<uint64_t>(left, Candidate::kWindow)));
      if (r.size() == 0) break;
      crc = libdeflate_crc32(crc, r.data(), r.size());
      size_t failed = 0;
      const size_t skip = at == pos + 4 ? 4 : 0;  // the type in front of the data
      if (imageData && !stream->Feed(r.Sub(skip, r.size() - skip), &failed)) {
        m.goodBelow = pos;
        m.brokeAt = at + skip + failed;
        m.length = pos;
        return m;
      }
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
      m.valid = stream->Ended();
      if (!m.valid) m.brokeAt = pos;
      return m;
    }
  }
  m.length = pos;
  m.brokeAt = pos;
  m.goodBelow = pos;
  return m;
}

}  // namespace tvo::carve
