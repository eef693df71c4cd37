// ISO base media files (MP4, MOV, 3GP, M4A, HEIC/HEIF, AVIF): a sequence of boxes,
// each a 32-bit size (1: a 64-bit size follows; 0: to the end of the file) and a
// four-letter type. The major and compatible brands of `ftyp` tell the kind; the
// `mvhd` box inside `moov` gives the creation time (seconds since 1904).
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsIsoMedia(const ByteReader& head);
Measurement MeasureIsoMedia(Candidate& bytes);

}  // namespace tvo::carve
