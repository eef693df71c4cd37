// The TIFF structure: an 8-byte header (byte order, magic, first IFD), image file
// directories of 12-byte entries, and the data they point at. Camera raws (CR2,
// NEF, ARW, DNG, ORF, RW2) and EXIF blocks are built on it.
#pragma once

#include <cstdint>
#include <string>

#include "carve/candidate.h"
#include "carve/kinds.h"

namespace tvo::carve::tiff {

inline constexpr uint16_t kMagic = 42;
inline constexpr uint16_t kMagicOrf = 0x4F52;   // "RO" read little-endian
inline constexpr uint16_t kMagicOrfS = 0x5352;  // "RS"
inline constexpr uint16_t kMagicRw2 = 0x0055;

inline constexpr uint16_t kTagStripOffsets = 0x0111;
inline constexpr uint16_t kTagStripByteCounts = 0x0117;
inline constexpr uint16_t kTagTileOffsets = 0x0144;
inline constexpr uint16_t kTagTileByteCounts = 0x0145;
inline constexpr uint16_t kTagSubIfds = 0x014A;
inline constexpr uint16_t kTagJpegOffset = 0x0201;
inline constexpr uint16_t kTagJpegLength = 0x0202;
inline constexpr uint16_t kTagMake = 0x010F;
inline constexpr uint16_t kTagDateTime = 0x0132;
inline constexpr uint16_t kTagExifIfd = 0x8769;
inline constexpr uint16_t kTagGpsIfd = 0x8825;
inline constexpr uint16_t kTagInteropIfd = 0xA005;
inline constexpr uint16_t kTagDateTimeOriginal = 0x9003;
inline constexpr uint16_t kTagDngVersion = 0xC612;
inline constexpr uint16_t kTagRw2RawOffset = 0x0118;

// Bounds on what one walk follows.
inline constexpr int kMaxIfds = 64;
inline constexpr uint32_t kMaxEntries = 2048;
inline constexpr uint32_t kMaxArray = 1 << 20;

struct Structure {
  bool ok = false;  // the header and every directory read
  bool bigEndian = false;
  uint16_t magic = 0;
  uint64_t end = 0;         // past the last byte any directory points at (from the header)
  bool endUnknown = false;  // some data's length is not given (an offset without a count)
  int64_t timeOriginal = kNoTime;
  int64_t timeModified = kNoTime;
  std::string make;
  bool dng = false;
  int ifds = 0;
};

// Walks the structure whose header starts at base in bytes; offsets are relative
// to base (as in an EXIF block). Fails (ok false) on a malformed header or a
// directory that lies outside the bytes.
Structure Walk(Candidate& bytes, uint64_t base);

}  // namespace tvo::carve::tiff
