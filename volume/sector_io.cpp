#include "volume/sector_io.h"

namespace tvo {

int ReadSectors(SectorSource* source, uint64_t sector, uint16_t count, void* buf) {
  if (!source || !buf) return -1;
  const uint64_t size = source->SectorSize();
  // The product cannot overflow 64 bits in a way that lands inside a real volume;
  // the source rejects any offset past its end.
  if (size == 0 || sector > UINT64_MAX / size) return -1;
  return source->ReadAt(sector * size, buf, static_cast<size_t>(count) * size) ? 0 : -1;
}

}  // namespace tvo
