// The records that a FAT folder walk reads and changes. The first scan keeps them
// in a table of its own, with a gap at the place where the walk inserts (the walk
// inserts in ascending order, so the gap moves forward only), and writes the
// scan's table of finds once at its end; inserting into the middle of that
// table would move its tail for every record. The second scan changes
// the table of finds in place, under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/found_entry.h"
#include "scan/found_entry_table.h"

namespace tvo {

class WalkTable {
 public:
  virtual ~WalkTable() = default;
  virtual int64_t Size() const = 0;
  virtual const FoundEntry& At(int64_t i) const = 0;
  virtual FoundEntry& Mutable(int64_t i) = 0;
  // As FoundEntryTable::InsertAt: at or beyond the end appends (zero records fill
  // a gap), else moves the records from i on up by one.
  virtual bool InsertAt(int64_t i, const FoundEntry& e) = 0;
  virtual void RemoveAt(int64_t i) = 0;
  // 0 when i <= 0 or beyond the last record; else the nearest index from i - 1
  // down to 1 whose depth is below that of record i, 0 when there is none. For the
  // folders being walked the answer is known without the search (see EnterFolder).
  int64_t ParentIndex(int64_t i) const;

  // The folders being walked, from the folder the walk started at down: each a
  // record inside the one before it. In the pre-order of the walk the parent of
  // such a folder is the folder walked around it, and the parent of the first does
  // not change while the walk runs (it inserts and removes records after it only),
  // so the ancestry checks of a walk need no search of the table.
  void EnterFolder(int64_t index);
  void LeaveFolder();

 private:
  int64_t SearchParent(int64_t i) const;

  std::vector<int64_t> path_;
  // Climbing asks for the parent of the parent next: where the last answer was.
  mutable size_t hint_ = 0;
  // The parent of path_[0], searched once per walk; -1 until then.
  mutable int64_t firstParent_ = -1;
};

// A gap buffer of records.
class StagedWalkTable final : public WalkTable {
 public:
  int64_t Size() const override;
  const FoundEntry& At(int64_t i) const override { return buf_[Physical(i)]; }
  FoundEntry& Mutable(int64_t i) override { return buf_[Physical(i)]; }
  bool InsertAt(int64_t i, const FoundEntry& e) override;
  void RemoveAt(int64_t i) override;

  // The records in order; the table is empty afterwards.
  std::vector<FoundEntry> TakeRecords();

 private:
  size_t Physical(int64_t i) const {
    const auto u = static_cast<size_t>(i);
    return u < gapStart_ ? u : u + (gapEnd_ - gapStart_);
  }
  void MoveGap(size_t to);
  bool Grow();

  std::vector<FoundEntry> buf_;
  size_t gapStart_ = 0;
  size_t gapEnd_ = 0;
};

}  // namespace tvo
