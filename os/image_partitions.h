// The partitions of a partitioned disk image, as libblkid lists them.
#pragma once

#include <cstdint>
#include <vector>

namespace tvo {

struct ImagePartition {
  int number = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The partitions of an MBR or GPT table at the start of the file, clipped to the
// file's end. Empty when there is no such table (a whole-volume image).
std::vector<ImagePartition> ListImagePartitions(int fd, uint64_t fileSize);

}  // namespace tvo
