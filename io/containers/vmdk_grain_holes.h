// The grains that a monolithic sparse VMDK does not store, read from its own grain
// directory and tables, so that a scan passes over them as over the holes of a sparse
// raw image; every byte is still read through the library.
#pragma once

#include <memory>
#include <string>

#include "io/sector_source.h"

namespace tvo {

// library: the library's source over one monolithic sparse image without a parent,
// which opened and checked it. The same source with DataAfter from the grain tables
// when the header checks out (not compressed, tables inside the file), else library.
std::unique_ptr<SectorSource> WithVmdkGrainHoles(std::unique_ptr<SectorSource> library,
                                                 const std::string& path);

}  // namespace tvo
