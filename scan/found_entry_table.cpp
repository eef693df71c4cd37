#include "scan/found_entry_table.h"

namespace tvo {

int64_t FoundEntryTable::ParentIndex(int64_t i) const {
  if (i <= 0 || i >= GetSize()) return 0;
  const int32_t depth = (*this)[i].depth;
  for (int64_t j = i - 1; j >= 1; --j)
    if ((*this)[j].depth < depth) return j;
  return 0;
}

}  // namespace tvo
