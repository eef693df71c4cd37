// LZNT1, the compression of NTFS compression units: a unit is a series of chunks,
// each a 16-bit header and the data of at most 4096 bytes of output.
//   header bits 0-11: bytes of chunk data after the header, minus 1
//   header bits 12-14: signature (3, not checked), bit 15: the chunk is compressed
//   header 0: no more chunks (the rest of the unit is zeros)
// A stored chunk is 4096 literal bytes. A compressed chunk is groups of one flag
// byte and eight items (bit i set: item i is a 16-bit back-reference, else one
// literal byte). A back-reference splits its 16 bits into offset and length by the
// output position p inside the chunk: offset bits = max(4, bits of p - 1), so 4/12
// up to p = 16 and 12/4 near the chunk's end; offset = high part + 1, length = low
// part + 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tvo::ntfs {

inline constexpr size_t kLznt1ChunkBytes = 4096;

enum Lznt1Status : int {
  kLznt1Ok = 0,
  kLznt1BadReference = 1,  // a back-reference before the chunk's start
  kLznt1Overrun = 2,       // a chunk or reference that would write past the output
  kLznt1Truncated = 3,     // a chunk whose data runs past the input
};

// Decompresses in into out; each chunk fills the next 4096 bytes of out (a short
// chunk is followed by zeros), and what the chunks leave of out is zero-filled.
// Never writes outside out and never reads outside in.
int DecompressLznt1(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace tvo::ntfs
