#include "fs/ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace tvo::ntfs {

namespace {

constexpr uint16_t kChunkSizeMask = 0x0FFF;
constexpr uint16_t kChunkCompressed = 0x8000;

// One compressed chunk from data into out (at most 4096 bytes). The split of a
// back-reference moves one bit from length to offset each time the position
// passes a power of two from 16 on: 12 length bits up to 16, 11 up to 32, ...
int DecompressChunk(std::span<const uint8_t> data, std::span<uint8_t> out) {
  const uint8_t* in = data.data();
  const uint8_t* const inEnd = in + data.size();
  uint8_t* const base = out.data();
  const size_t room = out.size();
  size_t pos = 0;
  unsigned lengthBits = 12;
  size_t nextSplit = 16;  // the split changes once pos passes this
  while (in < inEnd) {
    const uint8_t flags = *in++;
    if (flags == 0 && inEnd - in >= 8 && room - pos >= 8) {
      // Eight literals.
      std::memcpy(base + pos, in, 8);
      in += 8;
      pos += 8;
      continue;
    }
    for (int bit = 0; bit < 8 && in < inEnd; ++bit) {
      if (!(flags & (1u << bit))) {
        if (pos >= room) return kLznt1Overrun;
        base[pos++] = *in++;
        continue;
      }
      if (inEnd - in < 2) return kLznt1Truncated;
      const unsigned token = in[0] | (in[1] << 8);
      in += 2;
      if (pos == 0) return kLznt1BadReference;
      while (pos > nextSplit && lengthBits > 4) {
        --lengthBits;
        nextSplit <<= 1;
      }
      const size_t offset = (token >> lengthBits) + 1u;
      const size_t length = (token & ((1u << lengthBits) - 1)) + 3u;
      if (offset > pos) return kLznt1BadReference;
      if (length > room - pos) return kLznt1Overrun;
      uint8_t* dst = base + pos;
      const uint8_t* src = dst - offset;
      if (offset >= length) {
        std::memcpy(dst, src, length);
      } else {
        // The source overlaps the bytes being written: the pattern repeats.
        for (size_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      pos += length;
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
    op += kLznt1ChunkBytes;
  }
  return kLznt1Ok;
}

}  // namespace tvo::ntfs
