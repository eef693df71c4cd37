// GZIP: 1F 8B 08, flags, the modification time (seconds since 1970), optional
// extra field, name, comment and header CRC, a deflate stream, then the CRC-32 and
// the length (mod 2^32) of what it inflates to. Members may follow one another.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsGzip(const ByteReader& head);
Measurement MeasureGzip(Candidate& bytes);

}  // namespace tvo::carve
