// Small steps that the analyses of FAT and NTFS boot sectors share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/byte_reader.h"
#include "volume/volume_info.h"

namespace tvo::boot {

// Copies a fixed-width text field and terminates it.
inline void CopyText(const ByteReader& r, size_t offset, size_t length, char* out) {
  std::memset(out, 0, length + 1);
  r.CopyBytes(offset, out, length);
}

inline bool LabelStartsWith(const char* label, const char* prefix) {
  return std::strncmp(label, prefix, std::strlen(prefix)) == 0;
}

// The geometry that the divisions and the engines rely on: sector sizes that real
// volumes use, and at least one sector per cluster (0 would divide by zero).
inline bool HasUsableGeometry(const VolumeInfo& v) {
  const uint32_t bps = v.bytesPerSector;
  const bool powerOfTwo = bps != 0 && (bps & (bps - 1)) == 0;
  return powerOfTwo && bps >= 512 && bps <= 4096 && v.sectorsPerCluster != 0;
}

// Stores a value computed in 64 bits into a 32-bit field; false when it would wrap.
inline bool Store32(uint64_t value, uint32_t* field) {
  if (value > UINT32_MAX) return false;
  *field = static_cast<uint32_t>(value);
  return true;
}

}  // namespace tvo::boot
