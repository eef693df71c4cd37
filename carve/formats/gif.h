// GIF: "GIF87a" or "GIF89a", the logical screen descriptor and its colour table,
// then extensions (0x21) and images (0x2C) made of sub-blocks, up to the trailer 0x3B.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsGif(const ByteReader& head);
Measurement MeasureGif(Candidate& bytes);

}  // namespace tvo::carve
