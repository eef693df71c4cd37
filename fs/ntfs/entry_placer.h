// Where the NTFS scan puts each folder and deleted file in FoundEntryTable: the
// parent searches, the pending-folder sweeps, reconstructed folders, and at the
// end the marking and pruning. The table order is that of inserting each entry
// right after its parent (or appending it), searching the table from its start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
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
inline uint16_t SequenceOf(const FoundEntry& e) { return NtfsDataOf(e).sequence; }
inline uint16_t ParentSequenceOf(const FoundEntry& e) { return NtfsDataOf(e).parentSequence; }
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
template <typename T>
uint16_t SequenceOf(const T& t) {
  return t.sequence;
}
template <typename T>
uint16_t ParentSequenceOf(const T& t) {
  return t.parentSequence;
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
// The folder t is the very one that the file name of e names: its record carries the
// sequence number the name's reference gives (or the next one, for a folder deleted
// since: deleting a record moves its number on). A file linked into a folder, or
// moved there, long after its last access is known to be there by this.
template <typename T, typename E>
bool NamedByItsReference(const T& t, const E& e) {
  const uint16_t named = ParentSequenceOf(e), own = SequenceOf(t);
  if (named == 0 || own == 0) return false;
  if (t.kind == kKindFolder || t.kind == kKindNtfsFolderInUse) return own == named;
  const uint16_t next = named == 0xFFFF ? 1 : static_cast<uint16_t>(named + 1);
  return t.kind == kKindDeletedFolder && (own == named || own == next);
}
// t may be the parent of the deleted file e (second pass).
template <typename T, typename E>
bool SecondPassParentTest(const T& t, const E& e) {
  return TimeOf(t) - kTimeTolerance < TimeOf(e) || e.kind != kKindDeletedFile || TimeOf(t) == 0 ||
         NamedByItsReference(t, e);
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
  // A find placed right after the one that the last AddDeletedFile or AddBeside
  // placed, in its folder and at its level: a named stream beside its file.
  virtual void AddBeside(FoundEntry e) = 0;

  // How a staged find is placed: the first find of a deleted file's record, and its
  // hard links, as AddDeletedFile places them; its streams as AddBeside does.
  enum class Placing : uint8_t { kRecord, kLink, kBeside };
  // A find of a deleted file read in the first pass, kept until the second: the next
  // call of AddStagedDeletedFile places the finds of the earliest record not placed
  // yet (one kRecord and those that follow it), exactly as AddDeletedFile and
  // AddBeside would place them then, and says how many.
  virtual void StageDeletedFile(const FoundEntry& e, Placing how = Placing::kRecord) {
    staged_.push_back({e, how});
  }
  virtual size_t AddStagedDeletedFile() {
    size_t placed = 0;
    while (nextStaged_ < staged_.size() &&
           (placed == 0 || staged_[nextStaged_].second != Placing::kRecord)) {
      const auto& [e, how] = staged_[nextStaged_++];
      if (how == Placing::kBeside)
        AddBeside(e);
      else
        AddDeletedFile(e);
      ++placed;
    }
    return placed;
  }
  // Puts the result into the table (which still holds what Begin saw).
  virtual bool Finish(FoundEntryTable& table) = 0;
  // How many entries were put into the table (reconstructed folders included).
  virtual uint64_t EntriesPlaced() const = 0;

 private:
  std::vector<std::pair<FoundEntry, Placing>> staged_;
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
