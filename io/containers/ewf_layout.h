// The parts of an EWF segment file (.E01, .E02 ...) that say where each chunk of the
// disk is stored: the file header, the section descriptors that chain the sections,
// and the table sections with one entry per chunk. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvo::ewf {

constexpr size_t kFileHeaderSize = 13;  // 8 bytes "EVF\x09\x0d\x0a\xff\x00", then
                                        // u8 1, u16 segment number, u16 0

constexpr size_t kDescriptorSize = 76;
constexpr size_t kDescriptorType = 0;  // 16 bytes: the section's name, NUL-padded
constexpr size_t kDescriptorTypeSize = 16;
constexpr size_t kDescriptorNext = 16;       // u64: file offset of the next descriptor
constexpr size_t kDescriptorSizeField = 24;  // u64: bytes of the section, descriptor included
constexpr size_t kDescriptorChecksum = 72;   // u32: Adler-32 of the 72 bytes before it

// A "table" section's data, right after its descriptor ("table2" is a copy of it).
constexpr size_t kTableHeaderSize = 24;
constexpr size_t kTableEntryCount = 0;       // u32: entries that follow the header
constexpr size_t kTableBaseOffset = 8;       // u64: what the entries' offsets count from
constexpr size_t kTableHeaderChecksum = 20;  // u32: Adler-32 of the 20 bytes before it
// Then the entries, u32 each, and the Adler-32 of the entries (u32).
constexpr uint32_t kEntryCompressed = 0x80000000u;  // the chunk is stored deflated
constexpr uint32_t kEntryOffsetMask = 0x7FFFFFFFu;  // its offset from the base

}  // namespace tvo::ewf
