// VHD (fixed, dynamic, differencing) and VHDX images, opened through libvhdi with
// their parents; a single dynamic VHD's blocks are read from the file by its own
// block allocation table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "io/sector_source.h"

namespace tvo {

// *files: the image and its parents; *direct: the source needs no block cache.
std::unique_ptr<SectorSource> OpenVhd(const std::string& path, std::vector<std::string>* files,
                                      ImageError* error, bool* direct);

}  // namespace tvo
