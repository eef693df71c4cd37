// VMDK images (monolithic and split, sparse and flat, stream-optimized, snapshots over
// their parents) opened through libvmdk with their extents; the grains a monolithic
// sparse image does not store are told from its own grain tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "io/sector_source.h"

namespace tvo {

// *files: the descriptor, its extents and the parents' files; *direct: no grain is
// compressed, and the library's own grain cache is enough.
std::unique_ptr<SectorSource> OpenVmdk(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct);

}  // namespace tvo
