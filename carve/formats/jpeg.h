// JPEG: SOI, marker segments (tables, frame, EXIF), entropy-coded scans, EOI; a
// multi-picture file (MPF) runs on to the end of its last picture. Baseline scans
// are decoded down to every block's codes, so that a file cut short or run into
// other data is caught at the place where it stops making sense; other kinds of
// scan are walked by their markers and checked by decoding the whole picture.
#pragma once

#include <memory>

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsJpeg(const ByteReader& head);
// Whether a cluster's head could be the middle of a JPEG's scan data.
bool JpegContinues(const ByteReader& head);
Measurement MeasureJpeg(Candidate& bytes);
// Keeps decoder checkpoints, so that trying another continuation past an offset
// decodes again only from the last checkpoint before it.
std::unique_ptr<MeasureSession> NewJpegSession();

}  // namespace tvo::carve
