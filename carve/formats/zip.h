// ZIP and the formats built on it, told apart by their entries: DOCX, XLSX, PPTX
// ([Content_Types].xml and word/, xl/, ppt/), ODT, ODS, ODP and EPUB (the stored
// "mimetype" entry), APK (AndroidManifest.xml with classes.dex) and JAR
// (META-INF/MANIFEST.MF). Every entry's data is checked against its CRC-32, the
// central directory against the local headers, and the file ends with the end of
// central directory record and its comment.
#pragma once

#include <memory>

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsZip(const ByteReader& head);
Measurement MeasureZip(Candidate& bytes);
// Resumes from the last entry that lies below the changed bytes.
std::unique_ptr<MeasureSession> NewZipSession();

}  // namespace tvo::carve
