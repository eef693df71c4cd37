// What a recovery makes of a find's data, read through the engine's reader the way
// the recovery's writer reads it: stretch by stretch, at most 1 MiB a request, holes
// as zeros. Where the data stops the file ends with the last bytes read (holes just
// before a stop are never written); read to its end, it has the data's size.
#pragma once

#include <cstdint>
#include <string>

#include "fs/engine.h"

namespace tvo::test {

struct ReadBack {
  std::string bytes;
  int result = 0;          // as the command line prints it
  uint64_t dataBytes = 0;  // the bytes that are not holes (what takes room on the disk)
};
ReadBack ReadBackData(FindData& data);

// Reads data (not read before) at odd offsets and lengths, in no particular order, and
// fails the test where a read does not give the bytes of whole (what ReadBackData
// gave) at that offset, or where the stretches do not cover the data.
void ExpectReadsAtAnyOffset(FindData& data, const std::string& whole);

}  // namespace tvo::test
