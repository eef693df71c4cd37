// Raw images split into pieces (name.001, name.002... or name.aa, name.ab...), read
// one after the other as one source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "io/sector_source.h"

namespace tvo {

// The pieces of a split raw image that path belongs to, first to last, as long as
// they follow each other without a gap; empty when path is not named as a piece or
// no second piece is there.
std::vector<std::string> SplitRawPieces(const std::string& path);

// One source over files read one after the other. Null with *error when one cannot
// be opened.
std::unique_ptr<SectorSource> OpenConcatenatedSource(const std::vector<std::string>& pieces,
                                                     ImageError* error);

}  // namespace tvo
