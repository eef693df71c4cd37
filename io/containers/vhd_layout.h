// The parts of a dynamic VHD that say which blocks of the disk are stored: the footer
// (the last 512 bytes of the file), the dynamic header it points to and the block
// allocation table, and how a stored block is laid out. All fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/byte_reader.h"

namespace tvo::vhd {

constexpr size_t kFooterSize = 512;
constexpr size_t kFooterCookie = 0;        // 8 bytes, "conectix"
constexpr size_t kFooterDataOffset = 16;   // u64: file offset of the dynamic header
constexpr size_t kFooterCurrentSize = 48;  // u64: bytes of the virtual disk
constexpr size_t kFooterDiskType = 60;     // u32: 2 fixed, 3 dynamic, 4 differencing
constexpr uint32_t kDiskTypeFixed = 2;
constexpr uint32_t kDiskTypeDynamic = 3;

constexpr size_t kHeaderSize = 1024;
constexpr size_t kHeaderCookie = 0;        // 8 bytes, "cxsparse"
constexpr size_t kHeaderTableOffset = 16;  // u64: file offset of the block allocation table
constexpr size_t kHeaderMaxEntries = 28;   // u32: entries in the table
constexpr size_t kHeaderBlockSize = 32;    // u32: bytes of disk per block

// A table entry: the sector of the file where the block's bitmap starts, or this
// value for a block that is not stored (it reads as zeros).
constexpr uint32_t kUnusedEntry = 0xFFFFFFFFu;

// A stored block starts with its sector bitmap, one bit per sector of the block (the
// first sector in the highest bit of the first byte; a clear bit reads as zeros),
// padded to whole 512-byte sectors; the block's sectors follow it.
constexpr uint64_t SectorBitmapBytes(uint64_t blockSize) {
  return (blockSize / 512 / 8 + 511) / 512 * 512;
}

// Big-endian value of n bytes at offset; 0 outside the span.
inline uint64_t BigEndian(const ByteReader& r, size_t offset, size_t n) {
  uint8_t b[8] = {};
  if (n > sizeof b || !r.CopyBytes(offset, b, n)) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

}  // namespace tvo::vhd
