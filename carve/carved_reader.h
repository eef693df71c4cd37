// The bytes of a carved find at any offset, read through its cluster runs: what
// recovery writes out, the preview shows and the mount serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/carve_volume.h"
#include "carve/carved_find.h"

namespace tvo::carve {

class CarvedReader {
 public:
  CarvedReader(CarveVolume& volume, const CarvedFind& find);

  uint64_t Size() const { return length_; }
  // Copies up to len bytes at off; returns how many (0 at or past the end), or -1
  // when the volume could not be read.
  int64_t ReadAt(uint64_t off, uint8_t* buf, size_t len);

 private:
  CarveVolume& volume_;
  std::vector<ClusterExtent> runs_;
  std::vector<uint64_t> runStarts_;  // byte offset in the file of each run
  uint64_t length_;
  uint32_t clusterSize_;
  std::vector<uint8_t> cluster_;
};

}  // namespace tvo::carve
