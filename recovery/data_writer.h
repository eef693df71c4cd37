// Writes the data of a find into a new output file, through the engine's reader
// (FindData): what it reads is written, its holes are left as holes where the
// target allows (lseek, and the end set with ftruncate), elsewhere written as zeros.
#pragma once

#include "fs/engine.h"
#include "scan/recover_result.h"

namespace tvo {

// kRecovered, the reason the data stopped early (what the file holds then is what
// could be read before it), kIncompleteData or kDamagedData once read to its end, or
// kShortWrite when the target took less than was written.
RecoverBase WriteFindData(FindData& data, int fd);

}  // namespace tvo
