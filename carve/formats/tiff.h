// TIFF and the camera raws built on it: CR2 ("CR" after the header), NEF and ARW
// (by the maker), DNG (its version tag), ORF ("IIRO"/"IIRS"/"MMOR") and RW2
// ("IIU"). The length is the end of the last data any directory points at.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsTiff(const ByteReader& head);
Measurement MeasureTiff(Candidate& bytes);

}  // namespace tvo::carve
