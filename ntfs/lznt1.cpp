/*
 * Expands an LZNT1 stream into a buffer the caller has sized. DecompressLznt1 walks the chunk
 * headers and copies raw chunks itself; DecompressChunk decodes compressed ones and sees just its
 * own chunk's output, so a back-reference cannot reach into an earlier chunk. The first error ends
 * the work, with what was written so far left in the output.
 */
#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace tvo::ntfs {

namespace {

constexpr uint16_t kChunkSizeMask = 0x0FFF;
constexpr uint16_t kChunkCompressed = 0x8000;

// The number of length bits of a back-reference at output position pos (pos >= 1).
unsigned LengthBits(size_t pos) {
  unsigned bits = 12;
  // Positions 1 to 16 give 12 length bits, 17 gives 11, and 4096 gives 4.
  for (size_t p = pos - 1; p >= 0x10 && bits > 4; p >>= 1) --bits;
  return bits;
}

// One compressed chunk from data into out (at most 4096 bytes).
int DecompressChunk(std::span<const uint8_t> data, std::span<uint8_t> out) {
  size_t in = 0, pos = 0;
  while (in < data.size()) {
    const uint8_t flags = data[in++];
    for (int bit = 0; bit < 8 && in < data.size(); ++bit) {
      if (!(flags & (1u << bit))) {
        if (pos >= out.size()) return kLznt1Overrun;
        out[pos++] = data[in++];
        continue;
      }
      if (in + 2 > data.size()) return kLznt1Truncated;
      const uint16_t token = static_cast<uint16_t>(data[in] | (data[in + 1] << 8));
      in += 2;
      if (pos == 0) return kLznt1BadReference;
      const unsigned lengthBits = LengthBits(pos);
      // With 3 bytes out, token 0x2003 means offset 3 and length 6: abc becomes abcabcabc.
      const size_t offset = (token >> lengthBits) + 1u;
      const size_t length = (token & ((1u << lengthBits) - 1)) + 3u;
      if (offset > pos) return kLznt1BadReference;
      if (length > out.size() - pos) return kLznt1Overrun;
      // The source may overlap the bytes being written: copy byte by byte.
      for (size_t i = 0; i < length; ++i, ++pos) out[pos] = out[pos - offset];
    }
  }
  return kLznt1Ok;
}

}  // namespace

int DecompressLznt1(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  size_t ip = 0, op = 0;
  while (ip + 2 <= in.size()) {
    const uint16_t header = static_cast<uint16_t>(in[ip] | (in[ip + 1] << 8));
    if (header == 0) break;
    ip += 2;
    const size_t size = static_cast<size_t>(header & kChunkSizeMask) + 1;
    if (size > in.size() - ip) return kLznt1Truncated;
    // Also keeps out.size() - op from wrapping, since op can step past the end.
    if (op >= out.size()) return kLznt1Overrun;
    const auto room = out.subspan(op, std::min(kLznt1ChunkBytes, out.size() - op));
    const auto data = in.subspan(ip, size);
    if (header & kChunkCompressed) {
      if (int r = DecompressChunk(data, room)) return r;
    } else {
      if (size > room.size()) return kLznt1Overrun;
      std::memcpy(room.data(), data.data(), size);
    }
    ip += size;
    // A chunk that decodes short still takes a whole slot; the rest keeps the zeros filled in
    // above.
    op += kLznt1ChunkBytes;
  }
  return kLznt1Ok;
}

}  // namespace tvo::ntfs
