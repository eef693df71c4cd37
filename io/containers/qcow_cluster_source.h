// A plain qcow2 image read by our own code from its tables: a standard cluster comes
// straight from the file into the caller's buffer, a cluster that is not stored (or
// is marked as zeros) reads as zeros, and a compressed cluster goes to the library.
// The library reads every stored cluster into a block of its own first, zeroed and
// freed for each read, which made a scan of the image dear.
#pragma once

#include <memory>
#include <string>

#include "io/sector_source.h"

namespace tvo {

// library: the source through the library, which opened and checked the image.
// backing: the source of the image's backing file (null when it has none), from which
// the clusters it does not store are read. Returns a source that reads the clusters
// itself where the image is one it reads (version 2 or 3, not encrypted, no external
// data file, no subclusters, tables inside the file, a backing file exactly when
// backing is given), else the library's source unchanged (which reads the backing
// file itself).
std::unique_ptr<SectorSource> WithOwnQcowClusters(std::unique_ptr<SectorSource> library,
                                                  const std::string& path,
                                                  std::unique_ptr<SectorSource> backing = nullptr);

}  // namespace tvo
