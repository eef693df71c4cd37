// BMP: "BM", the file's size, two reserved words, the pixels' offset, then a DIB
// header (12, 40, 52, 56, 64, 108 or 124 bytes) with width, height, planes and bits.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsBmp(const ByteReader& head);
Measurement MeasureBmp(Candidate& bytes);

}  // namespace tvo::carve
