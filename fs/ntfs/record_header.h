// The header at the start of every record of the master file table.
#pragma once

#include <cstdint>

#include "io/byte_reader.h"

namespace tvo::ntfs {

namespace record_header {
inline constexpr size_t kSignature = 0;  // 4 bytes "FILE" (never compared)
inline constexpr size_t kUsaOffset = 4;  // u16 offset of the update-sequence array
inline constexpr size_t kUsaCount = 6;  // u16 entries: the sequence number + one per 512-byte block
inline constexpr size_t kLsn = 8;       // u64 log sequence number
inline constexpr size_t kSequence = 16;         // u16 sequence number
inline constexpr size_t kLinkCount = 18;        // u16 hard-link count
inline constexpr size_t kFirstAttribute = 20;   // u16 offset of the first attribute
inline constexpr size_t kFlags = 22;            // u16 0x0001 in use, 0x0002 directory
inline constexpr size_t kBytesInUse = 24;       // u32
inline constexpr size_t kBytesAllocated = 28;   // u32
inline constexpr size_t kBaseRecord = 32;       // u64 base record reference
inline constexpr size_t kNextAttributeId = 40;  // u16
inline constexpr size_t kSize = 42;             // bytes copied into the context
}  // namespace record_header

inline constexpr uint16_t kRecordInUse = 0x0001;
inline constexpr uint16_t kRecordDirectory = 0x0002;

struct RecordHeader {
  uint16_t usaOffset = 0;
  uint16_t usaCount = 0;
  uint16_t firstAttribute = 0;
  uint16_t flags = 0;
  uint16_t sequence = 0;
  uint64_t baseRecord = 0;
};

// Fields outside the span read as 0.
inline RecordHeader ParseRecordHeader(const ByteReader& r) {
  RecordHeader h;
  r.Get(record_header::kUsaOffset, &h.usaOffset);
  r.Get(record_header::kUsaCount, &h.usaCount);
  r.Get(record_header::kFirstAttribute, &h.firstAttribute);
  r.Get(record_header::kFlags, &h.flags);
  r.Get(record_header::kSequence, &h.sequence);
  r.Get(record_header::kBaseRecord, &h.baseRecord);
  return h;
}

}  // namespace tvo::ntfs
