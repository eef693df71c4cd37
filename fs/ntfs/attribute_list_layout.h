// One entry of an attribute list (the value of attribute 0x20): which record holds
// each attribute, or each piece of a non-resident attribute, of a file.
#pragma once

#include <cstddef>

namespace tvo::ntfs::attribute_list_entry {
inline constexpr size_t kType = 0;          // u32 attribute type
inline constexpr size_t kLength = 4;        // u16 bytes of this entry
inline constexpr size_t kNameLength = 6;    // u8 UTF-16 units of the attribute's name
inline constexpr size_t kNameOffset = 7;    // u8 from the entry's start
inline constexpr size_t kLowestVcn = 8;     // u64 first cluster of the piece
inline constexpr size_t kRecordRef = 16;    // u64 low 48 bits record number, high 16 sequence
inline constexpr size_t kAttributeId = 24;  // u16 the attribute's id in that record
inline constexpr size_t kMinSize = 26;      // the name (if any) follows
}  // namespace tvo::ntfs::attribute_list_entry
