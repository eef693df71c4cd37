// MP3: an optional ID3v2 tag (10-byte header with a syncsafe size, a footer when
// flagged), then MPEG audio frames, each a 4-byte header whose bit rate, sample
// rate and padding give the frame's length, and an optional 128-byte ID3v1 "TAG".
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsMp3(const ByteReader& head);
Measurement MeasureMp3(Candidate& bytes);

// Length of the MPEG audio frame whose header is h, or 0 when it is no frame header.
uint32_t MpegFrameLength(uint32_t h);

}  // namespace tvo::carve
