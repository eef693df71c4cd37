#include "volume/sector_io.h"

namespace tvo {

namespace {
int ReadRaw(uint32_t lo, uint32_t hi, uint16_t count, void* buf, VolumeHandle h) {
  if (!h || !buf) return -1;
  const uint64_t sector = (static_cast<uint64_t>(hi) << 32) | lo;
  const uint64_t size = h->SectorSize();
  // The product cannot overflow 64 bits in a way that lands inside a real volume;
  // the source rejects any offset past its end.
  if (sector > UINT64_MAX / size) return -1;
  return h->ReadAt(sector * size, buf, static_cast<size_t>(count) * size) ? 0 : -1;
}
}  // namespace

int ReadSectors(int, uint32_t lo, uint32_t hi, uint16_t count, void* buf, VolumeHandle h) {
  return ReadRaw(lo, hi, count, buf, h);
}

int ReadSectorsExtended(int, uint32_t lo, uint32_t hi, uint16_t count, void* buf,
                        VolumeHandle h) {
  return ReadRaw(lo, hi, count, buf, h);
}

}  // namespace tvo
