#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "scan/found_entry.h"
#include "scan/growable_array.h"

namespace tvo {

// The parent of record i of a table in pre-order, where depthOf(j) is the depth of
// record j: the nearest index from i - 1 down to 1 whose depth is below that of
// record i; 0 when there is none, when i <= 0 or when i >= size.
template <typename DepthOf>
int64_t ParentIndexOf(int64_t i, int64_t size, DepthOf&& depthOf) {
  if (i <= 0 || i >= size) return 0;
  const int32_t depth = depthOf(i);
  for (int64_t j = i - 1; j >= 1; --j)
    if (depthOf(j) < depth) return j;
  return 0;
}

// ParentIndexOf of every record at once (0 for record 0), in one pass: a stack of
// candidates of rising depth.
template <typename DepthOf>
std::vector<int64_t> ParentIndices(int64_t size, DepthOf&& depthOf) {
  std::vector<int64_t> parent(static_cast<size_t>(size > 0 ? size : 0), 0), stack;
  for (int64_t i = 1; i < size; ++i) {
    const int32_t depth = depthOf(i);
    while (!stack.empty() && depthOf(stack.back()) >= depth) stack.pop_back();
    parent[static_cast<size_t>(i)] = stack.empty() ? 0 : stack.back();
    stack.push_back(i);
  }
  return parent;
}

// The found entries of a drive in pre-order: a folder is followed by what was found
// inside it, and a record's parent is the nearest earlier record of smaller depth.
// The second scan changes the table from its own thread while holding Mutex();
// every reader on the user-interface thread takes it too.
class FoundEntryTable : public GrowableArray<FoundEntry> {
 public:
  // 0 when i <= 0 or beyond the last record; otherwise the nearest index from i - 1
  // down to 1 whose depth is below that of record i, 0 when there is none.
  int64_t ParentIndex(int64_t i) const;
  // ParentIndex of every record.
  std::vector<int64_t> ParentIndices() const;
  // The folders that hold record i, outermost first: its ancestors by ParentIndex
  // up to the first framing record (the root record never among them).
  std::vector<int64_t> Ancestors(int64_t i) const;
  std::mutex& Mutex() const { return mutex_; }

 private:
  mutable std::mutex mutex_;
};

}  // namespace tvo
