// FLAC: "fLaC", metadata blocks (a last-block flag, a type, a 24-bit length;
// STREAMINFO first, with the sample count and the largest frame), then audio
// frames. A frame header opens with a 14-bit sync code and closes with a CRC-8;
// the frame closes with a CRC-16 over all of it, which is how its end is found.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsFlac(const ByteReader& head);
Measurement MeasureFlac(Candidate& bytes);

}  // namespace tvo::carve
