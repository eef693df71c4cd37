/*
 * Builds the table of finds as a flat tree, where a row's children follow it one level deeper, and
 * finds each parent by a linear search. Begin copies the starting rows into a private table,
 * folders go in next, and those without a placed parent wait for PlacePendingFolders.
 * BuildRecordIndex then notes the rows that deleted files are searched against, so it has to run
 * after the folders and before the first file. Finish copies the result out, and
 * ReferenceMarkAndPrune works on such a table to drop folders that hold nothing.
 */
#include "tests/fs/ntfs/reference_placer.h"

#include <string>
#include <utility>
#include <vector>

namespace tvo::test {

using namespace ntfs;

namespace {

class ReferencePlacer final : public EntryPlacer {
 public:
  void Begin(const FoundEntryTable& table, const FoundEntry& blank) override {
    blank_ = blank;
    for (int64_t i = 0; i < table.GetSize(); ++i) table_.Add(table[i]);
  }

  void AddFolder(FoundEntry e) override {
    if (ParentOf(e) == kRootFolderRecord) {
      e.depth = 1;
      Append(e);
      return;
    }
    for (int64_t i = 0; i < table_.GetSize(); ++i) {
      const FoundEntry& t = table_[i];
      if (RecordNumberOf(t) == ParentOf(e) && FirstPassParentTest(t, e)) {
        e.depth = t.depth + 1;
        if (t.orphaned) e.orphaned = 1;
        // Going in directly below the parent keeps the subtree together, and puts a later child
        // above an earlier one: A then B under P gives P, B, A.
        table_.InsertAt(i + 1, e);
        ++placed_;
        return;
      }
    }
    pending_.push_back(e);
  }

  bool HasPending() const override { return !pending_.empty(); }

  void PlacePendingFolders(const std::function<void(uint64_t)>& showSweep) override {
    uint64_t sweep = 0;
  again:
    showSweep(sweep++);
    bool changed = false;
    for (size_t k = 0; k < pending_.size();) {
      FoundEntry& p = pending_[k];
      bool placed = false;
      for (int64_t i = 0; i < table_.GetSize(); ++i) {
        const FoundEntry& t = table_[i];
        if (RecordNumberOf(t) == ParentOf(p) && PendingParentTest(p, t)) {
          p.depth = t.depth + 1;
          if (t.orphaned) p.orphaned = 1;
          table_.InsertAt(i + 1, p);
          ++placed_;
          pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(k));
          changed = placed = true;
          break;
        }
      }
      // The erase moved the next pending folder into slot k, so k stays as it is.
      if (placed) continue;
      bool waits = false;
      for (const FoundEntry& q : pending_)
        if (RecordNumberOf(q) == ParentOf(p) && PendingParentTest(p, q)) waits = true;
      // A parent that is itself pending may still be placed, so no folder is made up for it yet.
      if (waits) {
        ++k;
        continue;
      }
      // The folder p stays pending; the new sweep searches the table again with this row in it.
      Append(MakeReconstructedFolder(blank_, ParentOf(p)));
      goto again;
    }
    if (changed) goto again;
    // After a sweep without a change, those left wait only on each other, such as two folders that
    // name one another as parent. They go to the top level.
    for (FoundEntry e : pending_) {
      e.depth = 1;
      Append(e);
    }
    pending_.clear();
  }

  void BuildRecordIndex() override {
    // Row 0 is left out: files directly under the root are appended without a search.
    for (int64_t i = 1; i < table_.GetSize(); ++i) index_.push_back({i, RecordNumberOf(table_[i])});
  }

  void AddDeletedFile(FoundEntry e) override {
    if (ParentOf(e) == kRootFolderRecord) {
      e.depth = 1;
      Append(e);
      last_ = table_.GetSize() - 1;
      return;
    }
    for (size_t k = 0; k < index_.size(); ++k) {
      if (index_[k].first >= table_.GetSize()) break;
      FoundEntry& t = table_[index_[k].first];
      if (RecordNumberOf(t) == ParentOf(e) && SecondPassParentTest(t, e)) {
        const int64_t at = index_[k].first;
        // Indexed rows below the parent move down by one. With rows 1, 2 and 3 indexed, a file
        // placed under row 1 takes row 2, and the others become 3 and 4.
        for (size_t j = k + 1; j < index_.size(); ++j) ++index_[j].first;
        t.nothingFoundInside = 0;
        if (t.orphaned) e.orphaned = 1;
        e.depth = t.depth + 1;
        table_.InsertAt(at + 1, e);
        ++placed_;
        last_ = at + 1;
        return;
      }
    }
    Append(MakeReconstructedFolder(blank_, ParentOf(e)));
    // Indexing the new folder lets later files with the same parent number be tested against it.
    index_.push_back({table_.GetSize() - 1, ParentOf(e)});
    e.depth = 2;
    Append(e);
    last_ = table_.GetSize() - 1;
  }

  void AddBeside(FoundEntry e) override {
    // Moving last_ along with each call keeps several entries added beside one file in the order
    // they came.
    const int64_t at = last_ + 1;
    e.depth = table_[last_].depth;
    e.orphaned = table_[last_].orphaned;
    table_.InsertAt(at, e);
    for (auto& [position, number] : index_)
      if (position >= at) ++position;
    ++placed_;
    last_ = at;
  }

  bool Finish(FoundEntryTable& table) override {
    table.SetSize(0);
    for (int64_t i = 0; i < table_.GetSize(); ++i) table.Add(table_[i]);
    return true;
  }

  uint64_t EntriesPlaced() const override { return placed_; }

 private:
  void Append(const FoundEntry& e) {
    table_.Add(e);
    ++placed_;
  }

  FoundEntry blank_{};
  FoundEntryTable table_;
  std::vector<FoundEntry> pending_;
  std::vector<std::pair<int64_t, uint64_t>> index_;
  int64_t last_ = 0;  // where the last deleted file's find went
  uint64_t placed_ = 0;
};

}  // namespace

std::unique_ptr<EntryPlacer> MakeReferencePlacer() { return std::make_unique<ReferencePlacer>(); }

void ReferenceMarkAndPrune(FoundEntryTable& table, IProgressSink& reports) {
  for (int64_t i = table.GetSize() - 1; i >= 1; --i) {
    reports.Post(LineCount{DialogLine::kFirst, static_cast<uint64_t>(i)});
    const FoundEntry& e = table[i];
    // A record of kind 11 is never pruned, so it marks its ancestors too.
    if (e.orphaned || (e.kind != kKindNtfsOther && (!IsFolderKind(e.kind) || e.nothingFoundInside)))
      continue;
    // A folder with something inside clears the flag of each ancestor up to row 0, so the path to
    // it survives the pruning.
    int64_t a = i;
    do {
      a = table.ParentIndex(a);
      table[a].nothingFoundInside = 0;
    } while (a != 0);
  }
  // Going from the end, a removal shifts only rows already visited. Marking is complete by now,
  // since it needs the full table to find parents.
  for (int64_t i = table.GetSize() - 1; i >= 0; --i) {
    reports.Post(LineCount{DialogLine::kFirst, static_cast<uint64_t>(i)});
    const FoundEntry& e = table[i];
    if (IsFolderKind(e.kind) && !e.orphaned && e.nothingFoundInside) table.RemoveAt(i);
  }
}

}  // namespace tvo::test
