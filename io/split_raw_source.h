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

// The first piece missing from the set that path belongs to: the name after the last
// piece that follows the first without a gap, when path itself or one of the next few
// names is there past it; "" when none is missing (or path is named as no piece).
std::string MissingSplitRawPiece(const std::string& path);

// Checks a set of pieces as split cuts them: every piece but the last as large as the
// first (a piece cut short, or one that does not belong, would shift every byte after
// it), the last no larger, none missing after the last. False with *error naming the
// piece at fault.
bool CheckSplitRawPieces(const std::vector<std::string>& pieces, ImageError* error);

// One source over files read one after the other. Null with *error when one cannot
// be opened.
std::unique_ptr<SectorSource> OpenConcatenatedSource(const std::vector<std::string>& pieces,
                                                     ImageError* error);

}  // namespace tvo
