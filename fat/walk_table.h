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
#include "scan/volume_scan.h"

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
  // down to 1 whose depth is below that of record i, 0 when there is none.
  virtual int64_t ParentIndex(int64_t i) const;
};

// A gap buffer of records with the folders being walked, from the root down, so
// that ParentIndex of a folder on that path needs no search.
class StagedWalkTable final : public WalkTable {
 public:
  int64_t Size() const override;
  const FoundEntry& At(int64_t i) const override { return buf_[Physical(i)]; }
  FoundEntry& Mutable(int64_t i) override { return buf_[Physical(i)]; }
  bool InsertAt(int64_t i, const FoundEntry& e) override;
  void RemoveAt(int64_t i) override;
  int64_t ParentIndex(int64_t i) const override;

  // The folders being walked: each a record inside the one before it.
  void EnterFolder(int64_t index) { path_.push_back(index); }
  void LeaveFolder() {
    if (!path_.empty()) path_.pop_back();
  }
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
  std::vector<int64_t> path_;
  mutable size_t hint_ = 0;
};

// The table that the walk works on: the first scan's staged table while it runs,
// else the scan's table of finds.
WalkTable& CurrentWalkTable(VolumeScan& scan);
// The first scan's staged table, or null outside the first scan.
StagedWalkTable* StagedTable(VolumeScan& scan);
void SetStagedTable(VolumeScan& scan, StagedWalkTable* table);

}  // namespace tvo
