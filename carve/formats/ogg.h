// Ogg: pages of "OggS", version 0, a header type (1 continued, 2 first, 4 last
// page of a stream), granule, serial, sequence number, CRC-32 and a lacing table;
// the file ends with the last page of its last stream.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsOgg(const ByteReader& head);
Measurement MeasureOgg(Candidate& bytes);

}  // namespace tvo::carve
