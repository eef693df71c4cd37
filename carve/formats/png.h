// PNG: the 8-byte signature, then chunks (length, type, data, CRC-32 of type and
// data), IHDR first and IEND last.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsPng(const ByteReader& head);
Measurement MeasurePng(Candidate& bytes);

}  // namespace tvo::carve
