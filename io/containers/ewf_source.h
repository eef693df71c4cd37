// E01 images (EWF version 1) and their segments .E02, .E03 ..., read through libewf,
// with whole chunks read and inflated by our own code where the segments' chunk
// tables check out, and decoded ahead on other threads when a scan announces them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "io/sector_source.h"

namespace tvo {

// An E01 scan reads forward: a few blocks behind it are all that is read again, and
// every block held beyond them was a fresh buffer to fault in.
inline constexpr size_t kEwfCacheBytes = size_t(2) << 20;

// The name of the segment after this one: .E01 ... .E99, then .EAA ... .EZZ, .FAA ...
// (the case of the first letter kept); "" past the last.
std::string NextEwfSegment(const std::string& path);

// Opens the set of segments that path belongs to. *files: the segments; *cacheBlock:
// the chunk size when a block cache over the source should use it.
std::unique_ptr<SectorSource> OpenEwf(const std::string& path, std::vector<std::string>* files,
                                      ImageError* error, size_t* cacheBlock);

}  // namespace tvo
