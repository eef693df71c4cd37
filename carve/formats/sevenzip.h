// 7z: the 6-byte signature, a version, and a start header (CRC-32 of the next 20
// bytes; the next header's offset, size and CRC-32). The file ends with the next
// header, 32 + offset + size bytes from its start.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsSevenZip(const ByteReader& head);
Measurement MeasureSevenZip(Candidate& bytes);

}  // namespace tvo::carve
