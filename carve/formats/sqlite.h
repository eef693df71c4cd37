// SQLite databases: the 100-byte header, "SQLite format 3\0", the page size (1
// for 65536), the change counter and the size in pages, which counts where the
// "version valid for" number matches the change counter. The file is page size ×
// page count long; page 1's b-tree header follows the database header.
#pragma once

#include "carve/formats/format.h"

namespace tvo::carve {

bool StartsSqlite(const ByteReader& head);
Measurement MeasureSqlite(Candidate& bytes);

}  // namespace tvo::carve
