// The 32-byte folder entries of exFAT, little-endian. A file is an entry set: a
// file entry, a stream extension and 1..17 name entries (15 UTF-16 units each),
// protected by a 16-bit checksum in the file entry. Deleting a file clears the
// in-use bit (0x80) of every entry type of its set and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvo::exfatdir {

inline constexpr size_t kEntrySize = 32;

// --- entry types (byte 0)
inline constexpr uint8_t kEndOfFolder = 0x00;
inline constexpr uint8_t kInUse = 0x80;  // bit 7; the rest is the type proper
inline constexpr uint8_t kBitmapEntry = 0x81;
inline constexpr uint8_t kUpcaseEntry = 0x82;
inline constexpr uint8_t kLabelEntry = 0x83;
inline constexpr uint8_t kFileEntry = 0x85;    // 0x05 when deleted
inline constexpr uint8_t kStreamEntry = 0xC0;  // 0x40 when deleted
inline constexpr uint8_t kNameEntry = 0xC1;    // 0x41 when deleted

inline constexpr size_t kEntryType = 0;  // 8-bit

// --- file entry
inline constexpr size_t kSecondaryCount = 1;  // 8-bit, entries of the set after this one
inline constexpr size_t kSetChecksum = 2;     // 16-bit, over the set, these two bytes skipped
inline constexpr size_t kFileAttributes = 4;  // 16-bit, 0x10 folder
inline constexpr size_t kCreateTime = 8;      // 32-bit DOS-style stamp
inline constexpr size_t kModifyTime = 12;     // 32-bit
inline constexpr size_t kAccessTime = 16;     // 32-bit
inline constexpr size_t kCreate10ms = 20;     // 8-bit, 0..199
inline constexpr size_t kModify10ms = 21;     // 8-bit
inline constexpr size_t kCreateUtcOffset =
    22;  // 8-bit: bit 7 valid, bits 0-6 signed 15-minute steps
inline constexpr size_t kModifyUtcOffset = 23;  // 8-bit
inline constexpr size_t kAccessUtcOffset = 24;  // 8-bit
inline constexpr uint16_t kAttrFolder = 0x10;
inline constexpr uint8_t kMinSecondaryCount = 2;
inline constexpr uint8_t kMaxSecondaryCount = 18;

// --- stream extension
inline constexpr size_t kStreamFlags = 1;      // 8-bit: bit 0 allocation possible, bit 1 NoFatChain
inline constexpr size_t kNameLength = 3;       // 8-bit, UTF-16 units, 1..255
inline constexpr size_t kNameHash = 4;         // 16-bit
inline constexpr size_t kValidDataLength = 8;  // 64-bit, bytes written; the rest reads as zeros
inline constexpr size_t kFirstCluster = 20;    // 32-bit (also in the bitmap and up-case entries)
inline constexpr size_t kDataLength = 24;      // 64-bit, bytes allocated (also bitmap, up-case)
inline constexpr uint8_t kNoFatChain = 0x02;

// --- name entry
inline constexpr size_t kNameUnits = 2;  // 15 UTF-16 units
inline constexpr size_t kUnitsPerNameEntry = 15;

// --- allocation bitmap entry
inline constexpr size_t kBitmapFlags = 1;  // 8-bit: bit 0 the bitmap of the second table

}  // namespace tvo::exfatdir
