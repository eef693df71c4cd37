// The parts of a hosted sparse VMDK extent (a monolithic sparse or stream-optimized
// image) that say where each grain of the disk is stored: the header at the start of
// the file (and, in a stream-optimized image, its copy near the end), the embedded
// descriptor, the grain directory the header points to, the grain tables the
// directory points to, and the marker in front of a compressed grain. All fields are
// little-endian; offsets are in sectors of 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvo::vmdk {

constexpr size_t kHeaderBytes = 512;
constexpr size_t kHeaderMagic = 0;               // u32 "KDMV"
constexpr size_t kHeaderVersion = 4;             // u32: 1 to 3
constexpr size_t kHeaderFlags = 8;               // u32
constexpr size_t kHeaderCapacity = 12;           // u64: sectors of the disk
constexpr size_t kHeaderGrainSize = 20;          // u64: sectors of a grain
constexpr size_t kHeaderDescriptorOffset = 28;   // u64: sector of the embedded descriptor, 0 none
constexpr size_t kHeaderDescriptorSize = 36;     // u64: its sectors
constexpr size_t kHeaderGtesPerGt = 44;          // u32: entries of a grain table (512)
constexpr size_t kHeaderGdOffset = 56;           // u64: sector of the grain directory
constexpr size_t kHeaderCompressAlgorithm = 77;  // u16: 0 none, 1 deflate
constexpr uint32_t kMagic = 0x564D444B;          // "KDMV" read as a little-endian u32
constexpr uint32_t kFlagZeroedGrains = 1u << 2;  // a grain-table entry of 1: a grain of zeros
constexpr uint32_t kFlagCompressed = 1u << 16;
constexpr uint32_t kFlagMarkers = 1u << 17;
constexpr uint16_t kCompressDeflate = 1;

// A stream-optimized image may place its grain directory after the grains: the header
// then says so, and the copy of the header in the second sector before the end of the
// file (after a footer marker, before the end-of-stream marker) says where it is.
constexpr uint64_t kGdAtEnd = ~uint64_t{0};
constexpr uint64_t kFooterFromEnd = 1024;

// A grain-table entry of 0: the grain is not stored (it reads as zeros on a disk with
// no parent). A directory entry of 0: neither is any grain of its table.
constexpr uint32_t kNotStored = 0;
constexpr uint32_t kZeroedGrain = 1;

// A compressed grain: the disk sector it starts at (u64), the bytes of deflated data
// that follow (u32), then the data (zlib).
constexpr size_t kMarkerLba = 0;
constexpr size_t kMarkerSize = 8;
constexpr size_t kMarkerBytes = 12;

}  // namespace tvo::vmdk
