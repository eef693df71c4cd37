// The free clusters of an NTFS volume, from its allocation bitmap ($Bitmap, record
// 6 of the table): bit c (bit c % 8 of byte c / 8) is set while cluster c is in use.
// Bits past the volume's clusters (the bitmap is padded to 8 bytes) are not read; a
// cluster past the bitmap's data counts as in use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fs/engine.h"
#include "fs/ntfs/mft.h"

namespace tvo::ntfs {

inline constexpr uint64_t kBitmapRecord = 6;

class BitmapFreeClusters {
 public:
  // The bitmap of the volume (its table open) of clusterCount clusters (no more than
  // its source holds); false when $Bitmap's data cannot be had.
  bool Open(const NtfsVolume& volume, uint64_t clusterCount);
  bool IsOpen() const { return data_ != nullptr; }

  // As EngineScan::FreeExtents: the free clusters from `from` on, in ascending order,
  // as at most maxExtents extents (each as long as the run of free clusters is)
  // appended to out. False when none follow `from` (out unchanged); the bitmap reads
  // as ending where it cannot be read.
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out);

 private:
  // The bitmap byte `index`: -1 when it lies past what can be read.
  int Byte(uint64_t index);

  std::unique_ptr<FindData> data_;
  uint64_t clusters_ = 0;
  std::vector<uint8_t> chunk_;  // bitmap bytes [chunkStart_, chunkStart_ + chunkLength_)
  uint64_t chunkStart_ = 0;
  size_t chunkLength_ = 0;
};

}  // namespace tvo::ntfs
