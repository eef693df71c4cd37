// The first 36 bytes of the value of a standard-information attribute (0x10).
#pragma once

#include <cstdint>

#include "io/byte_reader.h"

namespace tvo::ntfs {

namespace standard_info_value {
inline constexpr size_t kCreationTime = 0;     // u64 100 ns units
inline constexpr size_t kModifiedTime = 8;     // u64
inline constexpr size_t kChangeTime = 16;      // u64 record change time
inline constexpr size_t kAccessTime = 24;      // u64
inline constexpr size_t kFileAttributes = 32;  // u32
inline constexpr size_t kSize = 36;            // bytes copied into the context
}  // namespace standard_info_value

struct StandardInfoValue {
  uint64_t creationTime = 0;
  uint64_t modifiedTime = 0;
  uint64_t changeTime = 0;
  uint64_t accessTime = 0;
  uint32_t fileAttributes = 0;
};

inline StandardInfoValue ParseStandardInfoValue(const ByteReader& r) {
  namespace s = standard_info_value;
  StandardInfoValue v;
  r.Get(s::kCreationTime, &v.creationTime);
  r.Get(s::kModifiedTime, &v.modifiedTime);
  r.Get(s::kChangeTime, &v.changeTime);
  r.Get(s::kAccessTime, &v.accessTime);
  r.Get(s::kFileAttributes, &v.fileAttributes);
  return v;
}

}  // namespace tvo::ntfs
