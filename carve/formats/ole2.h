// OLE2 compound files (DOC, XLS, PPT, MSG): a 512-byte header with the sector
// size, the FAT sectors' places (109 in the header, more in a DIFAT chain) and the
// directory's first sector. Sector n lies at (n + 1) << shift; the file ends with
// the last sector the FAT marks used. The directory's stream names tell the kind.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsOle2(const ByteReader& head);
Measurement MeasureOle2(Candidate& bytes);

}  // namespace tvo::carve
