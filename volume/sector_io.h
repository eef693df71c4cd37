// The two raw reads through which every engine reads a volume. Both read count
// sectors of the handle's sector size at the 64-bit sector (lo, hi) into buf, which
// must hold count * sector size bytes. 0 on success, -1 on failure (no handle, past
// the end, an I/O error, fewer bytes than asked for). The drive number is not used
// on this platform: the handle says which volume is read.
#pragma once

#include <cstdint>

#include "platform/sector_source.h"

namespace tvo {

using VolumeHandle = SectorSource*;

int ReadSectors(int drive0, uint32_t sectorLo, uint32_t sectorHi, uint16_t count, void* buf,
                VolumeHandle handle);
int ReadSectorsExtended(int drive1, uint32_t sectorLo, uint32_t sectorHi, uint16_t count,
                        void* buf, VolumeHandle handle);

// Convenience for callers holding a 64-bit sector number.
inline int ReadSectors64(int drive0, uint64_t sector, uint16_t count, void* buf, VolumeHandle h) {
  return ReadSectors(drive0, static_cast<uint32_t>(sector), static_cast<uint32_t>(sector >> 32),
                     count, buf, h);
}
inline int ReadSectorsExtended64(int drive1, uint64_t sector, uint16_t count, void* buf,
                                 VolumeHandle h) {
  return ReadSectorsExtended(drive1, static_cast<uint32_t>(sector),
                             static_cast<uint32_t>(sector >> 32), count, buf, h);
}

}  // namespace tvo
