// PDF: "%PDF-" and a version, objects, then a cross-reference (a table "xref" or
// an xref stream object), "startxref", its offset and "%%EOF". Incremental updates
// and linearized files carry several of these: the file ends at the last "%%EOF"
// that its cross-references reach (a /Prev chain back to the one before).
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsPdf(const ByteReader& head);
Measurement MeasurePdf(Candidate& bytes);

}  // namespace tvo::carve
