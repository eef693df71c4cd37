/*
 * Gives random access to a candidate's bytes through one sliding window over a CandidateBytes
 * source. The number reads and the searches all go through Peek, which has Load refill the window
 * when the wanted bytes are not in it, and nothing at or past limit_ is requested. Running out of
 * bytes shows up as a short or empty reader, a false result or kNotFound.
 */
#include "carve/candidate.h"

#include <algorithm>
#include <cstring>

namespace tvo::carve {

size_t SpanBytes::ReadAt(uint64_t off, uint8_t* buf, size_t len) {
  // Checked first so that the subtraction below cannot wrap. A read across the end is cut: 10
  // bytes at offset 95 of 100 give 5.
  if (off >= bytes_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(len, bytes_.size() - off));
  std::memcpy(buf, bytes_.data() + off, n);
  return n;
}

Candidate::Candidate(CandidateBytes& source, uint64_t limit, size_t firstLoad)
    : source_(source),
      limit_(std::min(limit, source.Size())),
      nextLoad_(std::max<size_t>(firstLoad, 512)) {}

// On false the window may still hold a shorter run from off, which Peek hands out. off must not
// exceed limit_, or limit_ - off wraps.
bool Candidate::Load(uint64_t off, size_t len) {
  if (off >= windowStart_ && off - windowStart_ <= windowLen_ &&
      len <= windowLen_ - (off - windowStart_))
    return true;
  // Reads forward from off: parsers mostly walk ahead.
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(std::max(nextLoad_, len), limit_ - off));
  // Loads double up to kWindow, so looking only at a candidate's start stays cheap while a long
  // walk soon reads in large pieces.
  nextLoad_ = std::min(nextLoad_ * 2, kWindow);
  if (window_.size() < want) window_.resize(want);
  windowStart_ = off;
  windowLen_ = source_.ReadAt(off, window_.data(), want);
  bytesRead_ += windowLen_;
  return len <= windowLen_;
}

// The reader is built on window_'s own memory, which a later load can overwrite or reallocate, so
// take what is needed before the next call.
ByteReader Candidate::Peek(uint64_t off, size_t len) {
  if (off >= limit_ || len == 0) return ByteReader();
  len = static_cast<size_t>(std::min<uint64_t>({len, kWindow, limit_ - off}));
  Load(off, len);
  if (off < windowStart_ || off - windowStart_ > windowLen_) return ByteReader();
  const size_t at = static_cast<size_t>(off - windowStart_);
  return ByteReader(window_.data() + at, std::min(len, windowLen_ - at));
}

// Works in pieces because one Peek gives at most kWindow bytes. On false, the start of out may
// already be overwritten.
bool Candidate::Read(uint64_t off, void* out, size_t len) {
  auto* dst = static_cast<uint8_t*>(out);
  while (len > 0) {
    const ByteReader r = Peek(off, len);
    if (r.size() == 0) return false;
    std::memcpy(dst, r.data(), r.size());
    dst += r.size();
    off += r.size();
    len -= r.size();
  }
  return true;
}

namespace {
template <size_t N, bool kBig>
uint64_t Number(Candidate& c, uint64_t off, bool* ok) {
  // ok is only ever cleared, so one flag, set to true beforehand, can cover a series of reads.
  // Bytes 12 34 (hex) give 0x3412 little-endian and 0x1234 big-endian.
  uint8_t b[N];
  if (!c.Read(off, b, N)) {
    if (ok) *ok = false;
    return 0;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < N; ++i) v |= uint64_t{b[kBig ? N - 1 - i : i]} << (8 * i);
  return v;
}
}  // namespace

uint8_t Candidate::U8(uint64_t off, bool* ok) {
  return static_cast<uint8_t>(Number<1, false>(*this, off, ok));
}
uint16_t Candidate::U16Le(uint64_t off, bool* ok) {
  return static_cast<uint16_t>(Number<2, false>(*this, off, ok));
}
uint32_t Candidate::U32Le(uint64_t off, bool* ok) {
  return static_cast<uint32_t>(Number<4, false>(*this, off, ok));
}
uint64_t Candidate::U64Le(uint64_t off, bool* ok) { return Number<8, false>(*this, off, ok); }
uint16_t Candidate::U16Be(uint64_t off, bool* ok) {
  return static_cast<uint16_t>(Number<2, true>(*this, off, ok));
}
uint32_t Candidate::U32Be(uint64_t off, bool* ok) {
  return static_cast<uint32_t>(Number<4, true>(*this, off, ok));
}
uint64_t Candidate::U64Be(uint64_t off, bool* ok) { return Number<8, true>(*this, off, ok); }

uint64_t Candidate::Find(uint64_t from, uint64_t to, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > kWindow / 2) return kNotFound;
  to = std::min(to, limit_);
  // Windows overlap by half, and a pattern is at most half a window, so a match across a step's
  // edge lies whole in one of them.
  const size_t step = kWindow / 2;
  for (uint64_t at = from; at < to;) {
    const ByteReader r = Peek(at, kWindow);
    if (r.size() < pattern.size()) return kNotFound;
    const uint8_t* begin = r.data();
    // Limits where a match may start, not where it ends: with 10 bytes left before to and a
    // pattern of 4, 13 bytes are searched and the last start is 9.
    const size_t span =
        static_cast<size_t>(std::min<uint64_t>(r.size(), to - at + pattern.size() - 1));
    const uint8_t* hit = std::search(begin, begin + span, pattern.begin(), pattern.end());
    if (hit != begin + span) return at + static_cast<uint64_t>(hit - begin);
    if (r.size() < kWindow) return kNotFound;
    at += step;
  }
  return kNotFound;
}

uint64_t Candidate::FindLast(uint64_t from, uint64_t to, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > kWindow / 2) return kNotFound;
  to = std::min(to, limit_);
  if (to <= from) return kNotFound;
  const size_t step = kWindow / 2;
  // Windows from the end backwards; each overlaps the next by the pattern.
  uint64_t end = to;  // starts below end are looked at in this round
  while (end > from) {
    // With a step of 100, from 0 and to 250, the rounds begin at 150, 50 and 0.
    const uint64_t at = end - from > step ? end - step : from;
    const ByteReader r = Peek(at, static_cast<size_t>(end - at) + pattern.size() - 1);
    // Too few bytes here only skips this round, as earlier windows may still hold a match.
    if (r.size() >= pattern.size()) {
      const uint8_t* begin = r.data();
      const uint8_t* hit = std::find_end(begin, begin + r.size(), pattern.begin(), pattern.end());
      if (hit != begin + r.size() && at + static_cast<uint64_t>(hit - begin) < end)
        return at + static_cast<uint64_t>(hit - begin);
    }
    end = at;
  }
  return kNotFound;
}

}  // namespace tvo::carve
