// The header of one attribute of a record. The first 24 bytes are common; the rest
// differs for resident and non-resident attributes.
#pragma once

#include <cstdint>

#include "io/byte_reader.h"

namespace tvo::ntfs {

namespace attribute_header {
inline constexpr size_t kType = 0;    // u32 type code
inline constexpr size_t kLength = 4;  // u32 length of the attribute; low 16 bits step to the next
inline constexpr size_t kNonResident = 8;  // u8 0 resident, 1 non-resident
inline constexpr size_t kNameLength = 9;   // u8 attribute name length
inline constexpr size_t kNameOffset = 10;  // u16
inline constexpr size_t kFlags = 12;       // u16 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse
inline constexpr size_t kAttributeId = 14;  // u16
// resident
inline constexpr size_t kValueLength = 16;  // u32
inline constexpr size_t kValueOffset = 20;  // u16 from the attribute's start
inline constexpr size_t kResidentSize = 24;
// non-resident
inline constexpr size_t kLowestVcn = 16;        // u64 first cluster of the file this piece maps
inline constexpr size_t kHighestVcn = 24;       // u64
inline constexpr size_t kRunListOffset = 32;    // u16 from the attribute's start
inline constexpr size_t kCompressionUnit = 34;  // u16 log2 of the clusters of a compression unit
inline constexpr size_t kAllocatedSize = 40;    // u64 bytes
inline constexpr size_t kDataSize = 48;         // u64 bytes
inline constexpr size_t kInitializedSize = 56;  // u64 bytes
inline constexpr size_t kNonResidentSize = 64;  // the smallest non-resident header
inline constexpr size_t kCompressedSize = 64;   // u64, compressed attributes only
inline constexpr size_t kCopySize = 72;         // bytes copied into the context
}  // namespace attribute_header

inline constexpr uint32_t kAttrStandardInfo = 0x10;
inline constexpr uint32_t kAttrAttributeList = 0x20;
inline constexpr uint32_t kAttrFileName = 0x30;
inline constexpr uint32_t kAttrData = 0x80;
inline constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

inline constexpr uint16_t kAttrFlagCompressed = 0x0001;
inline constexpr uint16_t kAttrFlagEncrypted = 0x4000;
inline constexpr uint16_t kAttrFlagSparse = 0x8000;

// The copy of an attribute header. Both the resident and the non-resident reading of
// bytes 16.. are kept, as the raw bytes allow both.
struct AttributeHeader {
  uint32_t type = 0;
  uint32_t length = 0;
  uint8_t nonResident = 0;
  uint16_t flags = 0;
  uint32_t valueLength = 0;
  uint16_t valueOffset = 0;
  uint16_t attributeId = 0;
  uint64_t lowestVcn = 0;
  uint16_t runListOffset = 0;
  uint16_t compressionUnit = 0;
  uint64_t allocatedSize = 0;
  uint64_t dataSize = 0;
  uint64_t initializedSize = 0;

  uint16_t Step() const { return static_cast<uint16_t>(length & 0xFFFF); }
};

inline AttributeHeader ParseAttributeHeader(const ByteReader& r) {
  namespace a = attribute_header;
  AttributeHeader h;
  r.Get(a::kType, &h.type);
  r.Get(a::kLength, &h.length);
  r.Get(a::kNonResident, &h.nonResident);
  r.Get(a::kFlags, &h.flags);
  r.Get(a::kValueLength, &h.valueLength);
  r.Get(a::kValueOffset, &h.valueOffset);
  r.Get(a::kAttributeId, &h.attributeId);
  r.Get(a::kLowestVcn, &h.lowestVcn);
  r.Get(a::kRunListOffset, &h.runListOffset);
  r.Get(a::kCompressionUnit, &h.compressionUnit);
  r.Get(a::kAllocatedSize, &h.allocatedSize);
  r.Get(a::kDataSize, &h.dataSize);
  r.Get(a::kInitializedSize, &h.initializedSize);
  return h;
}

}  // namespace tvo::ntfs
