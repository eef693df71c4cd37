// The holes of a disk that an image stores in units (clusters, grains) mapped by
// tables of units, for the DataAfter of such a source: a unit that is not stored reads
// as zeros, and so does every unit of a table that is not stored.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tvo {

// Units looked at each way by one call; past that, what follows counts as possible data.
inline constexpr uint64_t kHoleWalkUnits = uint64_t{1} << 16;

// [*begin, *end): the stretch of possible data at or after off on a disk of size bytes.
// tableAbsent(t): no unit of table t is stored; unitHole(u): unit u reads as zeros.
template <typename TableAbsent, typename UnitHole>
void StretchOfData(uint64_t off, uint64_t size, uint64_t unitBytes, uint64_t perTable,
                   TableAbsent tableAbsent, UnitHole unitHole, uint64_t* begin, uint64_t* end) {
  *begin = off;
  *end = size;
  if (off >= size) return;
  const uint64_t last = (size + unitBytes - 1) / unitBytes;
  uint64_t u = off / unitBytes;
  for (uint64_t n = 0; u < last && n < kHoleWalkUnits;) {
    const uint64_t t = u / perTable;
    if (tableAbsent(t)) {  // a whole table's span
      const uint64_t next = (t + 1) * perTable;
      n += next - u;
      u = next;
      continue;
    }
    if (!unitHole(u)) break;
    ++u;
    ++n;
  }
  *begin = std::min(size, std::max(off, u * unitBytes));
  if (*begin >= size) {
    *begin = *end = size;
    return;
  }
  // The stretch ends at the next unit that reads as zeros.
  for (uint64_t e = u, n = 0; e < last && n < kHoleWalkUnits; ++e, ++n) {
    if (unitHole(e)) {
      *end = std::min(size, e * unitBytes);
      break;
    }
  }
}

}  // namespace tvo
