// A window of another source: a partition inside a disk image or a container.
#pragma once

#include <cstdint>
#include <memory>

#include "io/sector_source.h"

namespace tvo {

// The window [offset, offset + length) of a source (length 0: to its end). Null when
// inner is null or offset lies past its end.
std::unique_ptr<SectorSource> MakeWindowSource(std::unique_ptr<SectorSource> inner, uint64_t offset,
                                               uint64_t length);

}  // namespace tvo
