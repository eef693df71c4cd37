// RAR 4 ("Rar!\x1A\x07\x00"): blocks of a header CRC (low 16 bits of the CRC-32),
// a type, flags and a size, with data behind file blocks, up to the end block
// 0x7B. RAR 5 ("Rar!\x1A\x07\x01\x00"): blocks of a CRC-32, a variable-length
// header size, type and flags, optional extra and data sizes, up to the end block 5.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsRar(const ByteReader& head);
Measurement MeasureRar(Candidate& bytes);

}  // namespace tvo::carve
