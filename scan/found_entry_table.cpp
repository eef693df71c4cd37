/*
 * Works out parents from depth alone: records store no parent link, so the header's templates read
 * each depth through a callback.
 */
#include "scan/found_entry_table.h"

namespace tvo {

int64_t FoundEntryTable::ParentIndex(int64_t i) const {
  return ParentIndexOf(i, GetSize(), [this](int64_t j) { return (*this)[j].depth; });
}

std::vector<int64_t> FoundEntryTable::Ancestors(int64_t i) const {
  std::vector<int64_t> up;
  // ParentIndex only ever returns an earlier index, so this ends.
  for (int64_t p = ParentIndex(i); p > 0 && !IsFramingRole((*this)[p].role); p = ParentIndex(p))
    up.push_back(p);
  // The walk collected the nearest folder first. With plain records of depths 0, 1, 2, 3, record 3
  // collects 2, 1 and returns {1, 2}.
  return {up.rbegin(), up.rend()};
}

std::vector<int64_t> FoundEntryTable::ParentIndices() const {
  return tvo::ParentIndices(GetSize(), [this](int64_t j) { return (*this)[j].depth; });
}

}  // namespace tvo
