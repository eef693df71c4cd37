// A VMDK that is one hosted sparse file with no parent (monolithic sparse, or
// stream-optimized with its grains deflated), read by our own code from its grain
// directory and tables: a grain not stored reads as zeros and is a hole that a scan
// passes over, a grain that the tables place outside the file is a read error of that
// grain alone. The file is read whatever its name, so that a renamed image opens (its
// embedded descriptor names the file it was made as), and its tables are never handed
// to a library that would take seconds over a damaged one.
#pragma once

#include <memory>
#include <string>

#include "io/sector_source.h"

namespace tvo {

// The source over the file at path when it is such an image and its header, embedded
// descriptor and grain directory check out (*compressed: its grains are deflated);
// null otherwise, and the image is then left to the library.
std::unique_ptr<SectorSource> OpenVmdkSparse(const std::string& path, bool* compressed);

}  // namespace tvo
