// Where the NTFS scan puts each folder and deleted file in FoundEntryTable: the
// parent searches, the pending-folder sweeps, reconstructed folders, and at the
// end the marking and pruning. The table order is that of inserting each entry
// right after its parent (or appending it), searching the table from its start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fs/ntfs/ntfs_entry.h"
#include "scan/found_entry_table.h"
#include "scan/progress_events.h"

namespace tvo::ntfs {

inline constexpr uint64_t kRootFolderRecord = 5;

// What a scan reserves for its staging arrays from a record count: a volume
// that claims far more records than it can hold gets no more than this up front.
inline size_t StagingReserve(uint64_t records) {
  constexpr uint64_t kMost = uint64_t{1} << 21;
  return static_cast<size_t>(records < kMost ? records : kMost);
}
inline constexpr uint64_t kTimeTolerance = 50000000;  // 5 s in 100 ns units

// What the placer reads of a record: of a find, its NTFS fields; of the placer's
// own records (any with the fields recordNumber, parentRef, time and kind), those.
inline uint64_t RecordNumberOf(const FoundEntry& e) { return NtfsDataOf(e).recordNumber; }
inline uint64_t ParentOf(const FoundEntry& e) { return NtfsDataOf(e).parentRef; }
inline uint64_t TimeOf(const FoundEntry& e) { return NtfsDataOf(e).time; }
template <typename T>
uint64_t RecordNumberOf(const T& t) {
  return t.recordNumber;
}
template <typename T>
uint64_t ParentOf(const T& t) {
  return t.parentRef;
}
template <typename T>
uint64_t TimeOf(const T& t) {
  return t.time;
}

// t may be the parent of folder e (first pass).
template <typename T, typename E>
bool FirstPassParentTest(const T& t, const E& e) {
  return TimeOf(t) - kTimeTolerance < TimeOf(e) || t.kind == kKindDeletedFolder ||
         e.kind != kKindDeletedFolder;
}
// t may be the parent of the pending folder p.
template <typename P, typename T>
bool PendingParentTest(const P& p, const T& t) {
  return TimeOf(p) > TimeOf(t) - kTimeTolerance || p.kind != kKindDeletedFolder ||
         t.kind == kKindDeletedFolder || TimeOf(t) == 0;
}
// t may be the parent of the deleted file e (second pass).
template <typename T, typename E>
bool SecondPassParentTest(const T& t, const E& e) {
  return TimeOf(t) - kTimeTolerance < TimeOf(e) || e.kind != kKindDeletedFile || TimeOf(t) == 0;
}
inline bool IsFolderKind(int32_t kind) {
  return kind == kKindFolder || kind == kKindDeletedFolder || kind == kKindNtfsFolderInUse;
}

// The entry that stands for a parent folder whose record is not in the table.
FoundEntry MakeReconstructedFolder(const FoundEntry& blank, uint64_t parent);

class EntryPlacer {
 public:
  virtual ~EntryPlacer() = default;
  // Starts from what the table holds (the root entry at index 0).
  virtual void Begin(const FoundEntryTable& table, const FoundEntry& blank) = 0;
  // A hint: about this many entries will be added.
  virtual void Reserve(uint64_t entries) { (void)entries; }
  // A folder of the first pass: placed under its parent, or kept pending.
  virtual void AddFolder(FoundEntry e) = 0;
  virtual bool HasPending() const = 0;
  // The sweeps over the pending folders; showSweep gets the sweep counter at the
  // start of every sweep.
  virtual void PlacePendingFolders(const std::function<void(uint64_t)>& showSweep) = 0;
  // Between the passes: RecordIndex, every entry but the root entry.
  virtual void BuildRecordIndex() = 0;
  // A deleted file of the second pass.
  virtual void AddDeletedFile(FoundEntry e) = 0;
  // A deleted file read in the first pass, kept until the second: the next call of
  // AddStagedDeletedFile places the earliest one not placed yet, exactly as
  // AddDeletedFile would place it then.
  virtual void StageDeletedFile(const FoundEntry& e) { staged_.push_back(e); }
  virtual void AddStagedDeletedFile() {
    if (nextStaged_ < staged_.size()) AddDeletedFile(staged_[nextStaged_++]);
  }
  // Puts the result into the table (which still holds what Begin saw).
  virtual bool Finish(FoundEntryTable& table) = 0;
  // How many entries were put into the table (reconstructed folders included).
  virtual uint64_t EntriesPlaced() const = 0;

 private:
  std::vector<FoundEntry> staged_;
  size_t nextStaged_ = 0;
};

// The placer of the scan: the searches go through an index by record number, the
// entries are kept as a tree and written to the table once.
std::unique_ptr<EntryPlacer> MakeIndexedPlacer();

// Marking and pruning over the finished table (the end marker included): folders
// that hold a deleted file below them are marked, those that hold none removed.
// Shows each index in the dialog's first count.
void MarkAndPrune(FoundEntryTable& table, IProgressSink& reports);

}  // namespace tvo::ntfs
