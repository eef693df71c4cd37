// A run list: a sequence of runs, each a header byte (low nibble L = size of the
// length field, high nibble O = size of the offset field), L bytes of run length
// (unsigned) and O bytes of offset from the previous run's start (signed); a header
// byte 0 ends the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/byte_reader.h"

namespace tvo::ntfs {

enum RunStatus : int {
  kRunDecoded = 0,    // a run with an offset
  kRunListEnd = 1,    // header byte 0; also a list that reaches its bound without one
  kRunBadLength = 2,  // the length field is longer than 8 bytes or runs past the bound
  kRunSparse = 3,     // no offset field; the cluster number is unchanged
  kRunBadOffset = 4,  // the offset field is longer than 8 bytes or runs past the bound
};

struct RunCursor {
  size_t pos = 0;        // next header byte inside the buffer
  size_t end = 0;        // the list may not reach past this offset (the record's end)
  uint64_t length = 0;   // clusters of the run last decoded
  uint64_t cluster = 0;  // running cluster number (two's complement arithmetic)
};

// Decodes the run at c.pos and steps past it. Every byte read lies in
// [0, min(c.end, buf.size())).
int DecodeRun(const ByteReader& buf, RunCursor& c);

}  // namespace tvo::ntfs
