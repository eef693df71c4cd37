// Plain text (notes, logs, lists): no structure to read, so a cluster starts one
// when its whole head is printable text (ASCII or UTF-8, with tabs and line ends),
// and the file ends at the first byte that is not text (the zeros of a cluster's
// slack, most often).
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsText(const ByteReader& head);
Measurement MeasureText(Candidate& bytes);

}  // namespace tvo::carve
