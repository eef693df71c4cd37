// On-disk layout of the 32-byte slots of a FAT folder: the short entry and the
// long-name piece. All values are little-endian; read them through ByteReader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvo::fatdir {

inline constexpr size_t kSlotSize = 32;

// --- short entry
inline constexpr size_t kName = 0;  // 8 bytes base name; byte 0: 0xE5 deleted, 0 end mark
inline constexpr size_t kNameLength = 8;
inline constexpr size_t kExtension = 8;  // 3 bytes
inline constexpr size_t kExtensionLength = 3;
inline constexpr size_t kShortNameBytes = 11;  // base + extension, the checksummed bytes
inline constexpr size_t kAttributes = 11;      // 8-bit
inline constexpr size_t kReserved = 12;        // 8-bit; its case bits below
inline constexpr size_t kCreateTenths = 13;    // 8-bit
inline constexpr size_t kCreateTime = 14;      // 16-bit
inline constexpr size_t kCreateDate = 16;      // 16-bit
inline constexpr size_t kAccessDate = 18;      // 16-bit
inline constexpr size_t kClusterHigh = 20;     // 16-bit, FAT32 only
inline constexpr size_t kWriteTime = 22;   // 16-bit: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours
inline constexpr size_t kWriteDate = 24;   // 16-bit: bits 0-4 day, 5-8 month, 9-15 years since 1980
inline constexpr size_t kClusterLow = 26;  // 16-bit
inline constexpr size_t kFileSize = 28;    // 32-bit
// Bytes 14..31, kept whole in a RestoreTempEntry.
inline constexpr size_t kTail = 14;
inline constexpr size_t kTailLength = 18;

inline constexpr uint8_t kDeletedMark = 0xE5;
// A name whose first byte really is 0xE5 (a lead byte of some two-byte code pages)
// stores 0x05 there instead.
inline constexpr uint8_t kE5StandIn = 0x05;

// --- case bits of byte 12: an all-lower-case 8.3 name is stored upper-case with
// these set, and no long name
inline constexpr uint8_t kCaseLowerBase = 0x08;
inline constexpr uint8_t kCaseLowerExtension = 0x10;

// --- attribute bits
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrFolder = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrLongName = 0x0F;  // the whole byte marks a long-name piece

// --- long-name piece (attributes 0x0F)
inline constexpr size_t kLfnSequence = 0;  // 8-bit: 1.., +0x40 on the last piece; 0xE5 deleted
inline constexpr uint8_t kLfnLastFlag = 0x40;
inline constexpr size_t kLfnChars1 = 1;     // 5 UTF-16 units
inline constexpr size_t kLfnType = 12;      // 8-bit, 0
inline constexpr size_t kLfnChecksum = 13;  // 8-bit, checksum of the short name
inline constexpr size_t kLfnChars2 = 14;    // 6 UTF-16 units
inline constexpr size_t kLfnZero = 26;      // 16-bit, 0
inline constexpr size_t kLfnChars3 = 28;    // 2 UTF-16 units
inline constexpr size_t kLfnUnitsPerPiece = 13;

// Byte offsets of the 13 units of a piece, in name order.
inline constexpr size_t kLfnUnitOffsets[kLfnUnitsPerPiece] = {1,  3,  5,  7,  9,  14, 16,
                                                              18, 20, 22, 24, 28, 30};

}  // namespace tvo::fatdir
