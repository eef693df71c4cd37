// The raw read through which every engine reads a volume: count sectors of the
// source's sector size at sector into buf, which must hold count * sector size
// bytes. 0 on success, -1 on failure (no source, past the end, an I/O error, fewer
// bytes than asked for).
#pragma once

#include <cstdint>

#include "io/sector_source.h"

namespace tvo {

int ReadSectors(SectorSource* source, uint64_t sector, uint16_t count, void* buf);

}  // namespace tvo
