// The bytes of a candidate file, as the format parsers read them: on demand, from a
// start on, up to a limit (the kind's bound or the end of what can be read), through
// a window so that a parser may ask for small pieces at scattered offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "io/byte_reader.h"

namespace tvo::carve {

// Where the bytes come from: the clusters of a volume, a buffer in a test.
class CandidateBytes {
 public:
  virtual ~CandidateBytes() = default;
  // Bytes that may be asked for at most.
  virtual uint64_t Size() const = 0;
  // Copies up to len bytes at off into buf; returns how many (fewer only at Size()
  // or where the source cannot be read).
  virtual size_t ReadAt(uint64_t off, uint8_t* buf, size_t len) = 0;
};

// Over bytes in memory.
class SpanBytes final : public CandidateBytes {
 public:
  explicit SpanBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t off, uint8_t* buf, size_t len) override;

 private:
  std::span<const uint8_t> bytes_;
};

class Candidate {
 public:
  static constexpr size_t kWindow = size_t{1} << 20;
  static constexpr uint64_t kNotFound = UINT64_MAX;
  static constexpr size_t kFirstLoad = size_t{64} << 10;

  // limit: the parser sees no byte at or past it (at most the source's size).
  // firstLoad: the size of the first read; later ones double up to kWindow.
  Candidate(CandidateBytes& source, uint64_t limit, size_t firstLoad = kFirstLoad);

  uint64_t Limit() const { return limit_; }
  bool Has(uint64_t off, uint64_t len) const { return off <= limit_ && len <= limit_ - off; }

  // The bytes [off, off + len) (len at most kWindow), cut at the limit or where the
  // source fails: a shorter (possibly empty) span then. Valid until the next call.
  ByteReader Peek(uint64_t off, size_t len);
  // Exactly len bytes into out; false when they are not all there.
  bool Read(uint64_t off, void* out, size_t len);

  uint8_t U8(uint64_t off, bool* ok);
  uint16_t U16Le(uint64_t off, bool* ok);
  uint32_t U32Le(uint64_t off, bool* ok);
  uint64_t U64Le(uint64_t off, bool* ok);
  uint16_t U16Be(uint64_t off, bool* ok);
  uint32_t U32Be(uint64_t off, bool* ok);
  uint64_t U64Be(uint64_t off, bool* ok);

  // First / last place of pattern whose start lies in [from, to) and that fits
  // below the limit; kNotFound when there is none.
  uint64_t Find(uint64_t from, uint64_t to, std::string_view pattern);
  uint64_t FindLast(uint64_t from, uint64_t to, std::string_view pattern);

  // Bytes read from the source so far (the work a parser caused).
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  bool Load(uint64_t off, size_t len);

  CandidateBytes& source_;
  uint64_t limit_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  size_t windowLen_ = 0;
  uint64_t bytesRead_ = 0;
  // Loads start small and grow while the parser reads on: a candidate that fails
  // early (most do) costs a small read.
  size_t nextLoad_;
};

// Big-endian getters over a span, beside ByteReader's little-endian ones.
inline uint16_t Be16(const ByteReader& r, size_t off) {
  return static_cast<uint16_t>(r.U8(off) << 8 | r.U8(off + 1));
}
inline uint32_t Be32(const ByteReader& r, size_t off) {
  return uint32_t{Be16(r, off)} << 16 | Be16(r, off + 2);
}
inline uint64_t Be64(const ByteReader& r, size_t off) {
  return uint64_t{Be32(r, off)} << 32 | Be32(r, off + 4);
}
// True when the span holds text at off.
inline bool HasText(const ByteReader& r, size_t off, std::string_view text) {
  return r.Has(off, text.size()) &&
         (text.empty() || std::memcmp(r.data() + off, text.data(), text.size()) == 0);
}

}  // namespace tvo::carve
