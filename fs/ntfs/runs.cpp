/*
 * Steps a cursor through a run list one run per call, carrying the cluster number from run to run.
 */
#include "fs/ntfs/run_list.h"

#include <algorithm>

namespace tvo::ntfs {

int DecodeRun(const ByteReader& buf, RunCursor& c) {
  const size_t end = std::min(c.end, buf.size());
  uint8_t header = 0;
  if (c.pos >= end || !buf.Get(c.pos, &header)) return kRunListEnd;
  ++c.pos;
  if (header == 0) return kRunListEnd;
  const unsigned lenSize = header & 0x0F;
  const unsigned offSize = header >> 4;
  // c.pos is at most end here, so the subtraction cannot wrap.
  if (lenSize > 8 || lenSize > end - c.pos) return kRunBadLength;
  uint64_t length = 0;
  for (unsigned i = lenSize; i-- > 0;) length = (length << 8) | buf.data()[c.pos + i];
  c.pos += lenSize;
  c.length = length;
  if (offSize == 0) return kRunSparse;
  if (offSize > 8 || offSize > end - c.pos) return kRunBadOffset;
  uint64_t offset = 0;
  for (unsigned i = offSize; i-- > 0;) offset = (offset << 8) | buf.data()[c.pos + i];
  // Sign extension: the single byte 0xF0 becomes -16; eight bytes already fill the value, and a
  // shift by 64 would be undefined.
  if (offSize < 8 && (offset >> (8 * offSize - 1)) & 1) offset |= ~uint64_t{0} << (8 * offSize);
  c.pos += offSize;
  c.cluster += offset;  // unsigned wrap is the signed sum
  return kRunDecoded;
}

}  // namespace tvo::ntfs
