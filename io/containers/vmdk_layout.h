// The parts of a hosted sparse VMDK extent (a monolithic sparse image) that say which
// grains of the disk are stored: the header at the start of the file, the grain
// directory it points to, and the grain tables the directory points to. All fields
// are little-endian; offsets are in sectors of 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvo::vmdk {

constexpr size_t kHeaderBytes = 512;
constexpr size_t kHeaderMagic = 0;       // u32 "KDMV"
constexpr size_t kHeaderVersion = 4;     // u32: 1 to 3
constexpr size_t kHeaderFlags = 8;       // u32
constexpr size_t kHeaderCapacity = 12;   // u64: sectors of the disk
constexpr size_t kHeaderGrainSize = 20;  // u64: sectors of a grain
constexpr size_t kHeaderGtesPerGt = 44;  // u32: entries of a grain table (512)
constexpr size_t kHeaderGdOffset = 56;   // u64: sector of the grain directory
constexpr uint32_t kMagic = 0x564D444B;  // "KDMV" read as a little-endian u32
constexpr uint32_t kFlagCompressed = 1u << 16;
constexpr uint32_t kFlagMarkers = 1u << 17;

// A grain-table entry of 0: the grain is not stored (it reads as zeros on a disk with
// no parent). A directory entry of 0: neither is any grain of its table.
constexpr uint32_t kNotStored = 0;

}  // namespace tvo::vmdk
