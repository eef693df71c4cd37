#pragma once

#include <mutex>

#include "scan/found_entry.h"
#include "scan/growable_array.h"

namespace tvo {

// The found entries of a drive in pre-order: a folder is followed by what was found
// inside it, and a record's parent is the nearest earlier record of smaller depth.
// The second scan changes the table from its own thread while holding Mutex();
// every reader on the user-interface thread takes it too.
class FoundEntryTable : public GrowableArray<FoundEntry> {
 public:
  // 0 when i <= 0 or beyond the last record; otherwise the nearest index from i - 1
  // down to 1 whose depth is below that of record i, 0 when there is none.
  int64_t ParentIndex(int64_t i) const;
  std::mutex& Mutex() const { return mutex_; }

 private:
  mutable std::mutex mutex_;
};

using RestoreTempList = GrowableArray<RestoreTempEntry>;

}  // namespace tvo
