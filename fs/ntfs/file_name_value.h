// The value of a file-name attribute (0x30); the UTF-16 name follows at kName.
#pragma once

#include <cstdint>

#include "io/byte_reader.h"

namespace tvo::ntfs {

namespace file_name_value {
inline constexpr size_t kParentRef = 0;       // u64 low 48 bits record number, high 16 sequence
inline constexpr size_t kCreationTime = 8;    // u64 100 ns units
inline constexpr size_t kModifiedTime = 16;   // u64
inline constexpr size_t kChangeTime = 24;     // u64 record change time
inline constexpr size_t kAccessTime = 32;     // u64 last access time
inline constexpr size_t kAllocatedSize = 40;  // u64
inline constexpr size_t kDataSize = 48;       // u64
inline constexpr size_t kFlags = 56;          // u32 0x10000000: the record holds a folder index
inline constexpr size_t kReparse = 60;        // u32
inline constexpr size_t kNameLength = 64;     // u8 UTF-16 units
inline constexpr size_t kNameSpace = 65;      // u8 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
inline constexpr size_t kName = 66;           // the name, kNameLength units
inline constexpr size_t kSize = 66;           // bytes copied into the context
}  // namespace file_name_value

inline constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;
inline constexpr uint32_t kFileNameHasIndex = 0x10000000;
inline constexpr uint8_t kNameSpacePosix = 0;
inline constexpr uint8_t kNameSpaceWin32 = 1;
inline constexpr uint8_t kNameSpaceDos = 2;
inline constexpr uint8_t kNameSpaceWin32AndDos = 3;

struct FileNameValue {
  uint64_t parentRef = 0;
  uint64_t creationTime = 0;
  uint64_t modifiedTime = 0;
  uint64_t changeTime = 0;
  uint64_t accessTime = 0;
  uint64_t allocatedSize = 0;
  uint64_t dataSize = 0;
  uint32_t flags = 0;
  uint32_t reparse = 0;
  uint8_t nameLength = 0;
  uint8_t nameSpace = 0;
};

inline FileNameValue ParseFileNameValue(const ByteReader& r) {
  namespace f = file_name_value;
  FileNameValue v;
  r.Get(f::kParentRef, &v.parentRef);
  r.Get(f::kCreationTime, &v.creationTime);
  r.Get(f::kModifiedTime, &v.modifiedTime);
  r.Get(f::kChangeTime, &v.changeTime);
  r.Get(f::kAccessTime, &v.accessTime);
  r.Get(f::kAllocatedSize, &v.allocatedSize);
  r.Get(f::kDataSize, &v.dataSize);
  r.Get(f::kFlags, &v.flags);
  r.Get(f::kReparse, &v.reparse);
  r.Get(f::kNameLength, &v.nameLength);
  r.Get(f::kNameSpace, &v.nameSpace);
  return v;
}

}  // namespace tvo::ntfs
