// RIFF files (AVI, WAV): "RIFF", the size of what follows (little-endian), the form
// ("AVI " or "WAVE"), then chunks of a four-letter id, a size and the data padded
// to an even length. A large AVI goes on in "RIFF"/"AVIX" pieces right behind.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsRiff(const ByteReader& head);
Measurement MeasureRiff(Candidate& bytes);

}  // namespace tvo::carve
