#include "carve/carve_volume.h"

namespace tvo::carve {

bool CarveVolume::ReadHeads(uint64_t first, uint64_t count, size_t len, uint8_t* buf) {
  for (uint64_t i = 0; i < count; ++i)
    if (!ReadHead(first + i, len, buf + i * len)) return false;
  return true;
}

}  // namespace tvo::carve
