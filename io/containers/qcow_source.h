// qcow2 (and qcow) images opened through libqcow with their backing files; a single
// qcow2 image's clusters are then read from the file by its own tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "io/sector_source.h"

namespace tvo {

// *files: the image and its backing files; *direct: the library keeps the clusters it
// read (inflated ones too), which a block cache of ours would only copy again.
std::unique_ptr<SectorSource> OpenQcow(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct);

}  // namespace tvo
