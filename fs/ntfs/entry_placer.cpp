#include "fs/ntfs/entry_placer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace tvo::ntfs {

FoundEntry MakeReconstructedFolder(const FoundEntry& blank, uint64_t parent) {
  FoundEntry r = blank;
  NtfsEntryData own = NtfsDataOf(r);
  own.recordNumber = parent;
  own.time = 0;
  SetNtfsData(r, own);
  char name[16];
  std::snprintf(name, sizeof name, "%" PRIu32, static_cast<uint32_t>(parent));
  SetEntryName(r, name);
  r.kind = kKindDeletedFolder;
  r.attributes = 0x10;
  r.depth = 1;
  r.orphaned = 1;
  return r;
}

namespace {

// The table as a tree: an entry inserted right after t becomes t's first child;
// an appended entry the root's (or a new reconstructed folder's) last child. The
// table is the pre-order walk, so comparing two nodes' positions means comparing
// their branches below their lowest common ancestor: keys order the siblings
// (front insertions ever more negative, appends ever more positive).
class IndexedPlacer final : public EntryPlacer {
 public:
  void Begin(const FoundEntryTable& table, const FoundEntry& blank) override {
    blank_ = blank;
    for (int64_t i = 0; i < table.GetSize(); ++i) {
      if (i == 0) {
        Node root = NodeOf(table[0]);
        root.entry = PoolEntry(table[0]);
        nodes_.push_back(root);
        Index(0);
      } else {
        Index(AddBack(0, table[i]));
      }
    }
  }

  void Reserve(uint64_t entries) override {
    const size_t n = StagingReserve(entries);
    if (!pool_.Reserve(static_cast<int64_t>(n))) throw std::bad_alloc();
    nodes_.reserve(n);
    staged_.reserve(n);
  }

  void AddFolder(FoundEntry e) override {
    const uint64_t parent = ParentOf(e);
    if (parent == kRootFolderRecord) {
      e.depth = 1;
      Index(AddBack(0, e));
      return;
    }
    const int32_t t =
        FirstInTable(parent, true, [&](const auto& c) { return FirstPassParentTest(c, e); });
    if (t >= 0) {
      Index(InsertAfter(t, e));
      return;
    }
    const auto id = static_cast<int32_t>(pending_.size());
    pending_.push_back(e);
    pendingAlive_.push_back(1);
    pendingOrder_.push_back(id);
    pendingByNumber_[RecordNumberOf(e)].push_back(id);
  }

  bool HasPending() const override { return !pendingOrder_.empty(); }

  void PlacePendingFolders(const std::function<void(uint64_t)>& showSweep) override {
    uint64_t sweep = 0;
    for (;;) {
      showSweep(sweep++);
      bool changed = false, restart = false;
      std::erase_if(pendingOrder_, [&](int32_t id) { return !pendingAlive_[id]; });
      for (int32_t id : pendingOrder_) {
        if (!pendingAlive_[id]) continue;
        const FoundEntry& p = pending_[id];
        const int32_t t =
            FirstInTable(ParentOf(p), true, [&](const auto& c) { return PendingParentTest(p, c); });
        if (t >= 0) {
          Index(InsertAfter(t, p));
          pendingAlive_[id] = 0;
          changed = true;
          continue;
        }
        if (PendingHolds(p)) continue;
        Index(AddBack(0, MakeReconstructedFolder(blank_, ParentOf(p))));
        restart = true;
        break;
      }
      if (restart) continue;
      if (!changed) break;
    }
    // What is left names its parents in a loop.
    for (int32_t id : pendingOrder_) {
      if (!pendingAlive_[id]) continue;
      FoundEntry e = pending_[id];
      e.depth = 1;
      Index(AddBack(0, e));
    }
    pending_.clear();
    pendingAlive_.clear();
    pendingOrder_.clear();
    pendingByNumber_.clear();
  }

  // The index is kept up to date from the start; from here on the root entry is no
  // longer a candidate, as RecordIndex begins at table index 1.
  void BuildRecordIndex() override { secondPass_ = true; }

  void AddDeletedFile(FoundEntry e) override { PlaceDeletedFile(e); }
  void AddBeside(FoundEntry e) override { PlaceBeside(e); }

  // The entry goes into the pool now; the second pass places it by what the search
  // reads of it, and Finish writes it with the depth and orphan mark it got then.
  void StageDeletedFile(const FoundEntry& e, Placing how) override {
    const NtfsEntryData own = NtfsDataOf(e);
    staged_.push_back(Staged{own.recordNumber, own.parentRef, own.time, e.kind, e.depth, e.orphaned,
                             e.nothingFoundInside, PoolEntry(e), own.sequence, own.parentSequence,
                             how});
  }
  size_t AddStagedDeletedFile() override {
    size_t placed = 0;
    while (nextStaged_ < staged_.size() &&
           (placed == 0 || staged_[nextStaged_].how != Placing::kRecord)) {
      const Staged& s = staged_[nextStaged_++];
      if (s.how == Placing::kBeside)
        PlaceBeside(s);
      else
        PlaceDeletedFile(s);
      ++placed;
    }
    return placed;
  }

  // The table is the pool itself, put in pre-order in place and handed over: the
  // entries are not copied into a second array of their size, which the kernel
  // would have to map in page by page.
  bool Finish(FoundEntryTable& table) override {
    std::lock_guard lock(table.Mutex());
    if (nodes_.empty()) return true;
    std::vector<int32_t> order;
    order.reserve(nodes_.size());
    std::vector<int32_t> stack{0}, kids;
    while (!stack.empty()) {
      const int32_t n = stack.back();
      stack.pop_back();
      order.push_back(n);
      kids.clear();
      for (int32_t c = nodes_[n].firstFront; c >= 0; c = nodes_[c].next) kids.push_back(c);
      for (int32_t c = nodes_[n].firstBack; c >= 0; c = nodes_[c].next) kids.push_back(c);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    const auto rows = static_cast<int64_t>(order.size());
    // Room for the two end entries that follow (the scan's and the scan control's),
    // so that appending them does not copy the whole table once more.
    if (!pool_.Reserve(std::max(pool_.GetSize(), rows + 2))) return false;
    // Row k takes pool entry from[k]; the entries that no row takes (a staged file
    // that was never placed) follow, and are cut off.
    std::vector<uint32_t> from(static_cast<size_t>(pool_.GetSize()));
    std::vector<uint8_t> taken(from.size(), 0);
    for (int64_t k = 0; k < rows; ++k) {
      from[k] = nodes_[order[k]].entry;
      taken[from[k]] = 1;
    }
    size_t rest = static_cast<size_t>(rows);
    for (size_t i = 0; i < taken.size(); ++i)
      if (!taken[i]) from[rest++] = static_cast<uint32_t>(i);
    PermuteInPlace(from);
    pool_.SetSize(rows);
    // A staged entry got its depth and orphan mark when it was placed; for the
    // others the node holds what the entry does.
    for (int64_t k = 0; k < rows; ++k) {
      const Node& node = nodes_[order[k]];
      FoundEntry& e = pool_[k];
      e.depth = node.depth;
      e.orphaned = node.orphaned;
      e.nothingFoundInside = node.nothingFoundInside;
    }
    table.TakeStorage(pool_);
    return true;
  }

  uint64_t EntriesPlaced() const override { return placed_; }

 private:
  // What the searches read of an entry, beside the tree links; the entry itself
  // lies in the pool.
  struct Node {
    uint64_t recordNumber = 0;
    uint64_t time = 0;
    uint16_t sequence = 0;
    int32_t kind = 0;
    int32_t depth = 0;
    int32_t orphaned = 0;
    int32_t nothingFoundInside = 0;
    int32_t parent = -1;
    int32_t top = 0;  // the ancestor just below the root entry (itself at level 1)
    int32_t level = 0;
    int64_t key = 0;
    int32_t next = -1;  // next sibling in the same list
    int32_t firstFront = -1;
    int32_t firstBack = -1, lastBack = -1;
    uint32_t entry = 0;  // in the pool
  };

  // A deleted file staged in the first pass: what the search and the tree read of
  // it, and where the entry lies in the pool.
  struct Staged {
    uint64_t recordNumber;
    uint64_t parentRef;
    uint64_t time;
    int32_t kind;
    int32_t depth;
    int32_t orphaned;
    int32_t nothingFoundInside;
    uint32_t entry;
    uint16_t sequence;
    uint16_t parentSequence;
    Placing how;
  };

  template <typename E>
  static Node NodeOf(const E& e) {
    Node n;
    n.recordNumber = RecordNumberOf(e);
    n.time = TimeOf(e);
    n.sequence = SequenceOf(e);
    n.kind = e.kind;
    n.depth = e.depth;
    n.orphaned = e.orphaned;
    n.nothingFoundInside = e.nothingFoundInside;
    return n;
  }

  uint32_t PoolEntry(const FoundEntry& e) {
    const int64_t size = pool_.GetSize();
    if (size == pool_.GetCapacity() && !pool_.Reserve(std::max<int64_t>(64, 2 * size)))
      throw std::bad_alloc();
    if (pool_.Add(e) < 0) throw std::bad_alloc();
    return static_cast<uint32_t>(size);
  }

  // Pool entry i becomes what entry from[i] was; from is a permutation of the
  // pool's indices. Each entry is moved once, following the cycles.
  void PermuteInPlace(const std::vector<uint32_t>& from) {
    std::vector<uint8_t> done(from.size(), 0);
    for (size_t i = 0; i < from.size(); ++i) {
      if (done[i]) continue;
      if (from[i] == i) {
        done[i] = 1;
        continue;
      }
      const FoundEntry first = pool_[static_cast<int64_t>(i)];
      size_t j = i;
      for (;;) {
        const size_t k = from[j];
        done[j] = 1;
        if (k == i) {
          pool_[static_cast<int64_t>(j)] = first;
          break;
        }
        pool_[static_cast<int64_t>(j)] = pool_[static_cast<int64_t>(k)];
        j = k;
      }
    }
  }
  static uint32_t PoolEntry(const Staged& s) { return s.entry; }

  // E: a FoundEntry, or a Staged one (already in the pool).
  template <typename E>
  void PlaceDeletedFile(E e) {
    const uint64_t parent = ParentOf(e);
    if (parent == kRootFolderRecord) {
      e.depth = 1;
      lastPlaced_ = AddBack(0, e);
      return;
    }
    const int32_t t =
        FirstInTable(parent, false, [&](const auto& c) { return SecondPassParentTest(c, e); });
    if (t >= 0) {
      nodes_[t].nothingFoundInside = 0;
      lastPlaced_ = InsertAfter(t, e);
      return;
    }
    const int32_t r = AddBack(0, MakeReconstructedFolder(blank_, parent));
    Index(r);
    e.depth = 2;
    lastPlaced_ = AddBack(r, e);
  }

  // Right after the node placed last, in its list of siblings. Its key is the other
  // node's: no search ever compares the two (neither is a folder).
  template <typename E>
  void PlaceBeside(E e) {
    const int32_t s = lastPlaced_;
    if (s <= 0) return PlaceDeletedFile(e);
    const int32_t parent = nodes_[s].parent;
    e.depth = nodes_[s].depth;
    e.orphaned = nodes_[s].orphaned;
    const int32_t id = NewNode(parent, e, nodes_[s].key);
    nodes_[id].next = nodes_[s].next;
    nodes_[s].next = id;
    if (nodes_[parent].lastBack == s) nodes_[parent].lastBack = id;
    lastPlaced_ = id;
  }

  template <typename E>
  int32_t NewNode(int32_t parent, const E& e, int64_t key) {
    Node n = NodeOf(e);
    n.parent = parent;
    n.level = nodes_[parent].level + 1;
    n.top = n.level == 1 ? static_cast<int32_t>(nodes_.size()) : nodes_[parent].top;
    n.key = key;
    n.entry = PoolEntry(e);
    nodes_.push_back(n);
    ++placed_;
    return static_cast<int32_t>(nodes_.size() - 1);
  }
  template <typename E>
  int32_t InsertAfter(int32_t t, E e) {
    e.depth = nodes_[t].depth + 1;
    if (nodes_[t].orphaned) e.orphaned = 1;
    const int32_t id = NewNode(t, e, -(++keys_));
    nodes_[id].next = nodes_[t].firstFront;
    nodes_[t].firstFront = id;
    return id;
  }
  template <typename E>
  int32_t AddBack(int32_t parent, const E& e) {
    const int32_t id = NewNode(parent, e, ++keys_);
    Node& p = nodes_[parent];
    if (p.lastBack < 0) {
      p.firstBack = id;
    } else {
      nodes_[p.lastBack].next = id;
    }
    p.lastBack = id;
    return id;
  }
  void Index(int32_t id) { recordIndex_[nodes_[id].recordNumber].push_back(id); }

  // True when node a comes before node b in the table.
  bool Before(int32_t a, int32_t b) const {
    if (a == b) return false;
    if (a == 0 || b == 0) return a == 0;
    // Entries of two subtrees of the root entry are ordered by those subtrees; a
    // reconstructed folder is such a subtree, so the searches rarely go deeper.
    if (nodes_[a].top != nodes_[b].top)
      return nodes_[nodes_[a].top].key < nodes_[nodes_[b].top].key;
    int32_t x = a, y = b;
    while (nodes_[x].level > nodes_[y].level) x = nodes_[x].parent;
    if (x == y) return false;  // b is an ancestor of a
    while (nodes_[y].level > nodes_[x].level) y = nodes_[y].parent;
    if (x == y) return true;  // a is an ancestor of b
    while (nodes_[x].parent != nodes_[y].parent) {
      x = nodes_[x].parent;
      y = nodes_[y].parent;
    }
    return nodes_[x].key < nodes_[y].key;
  }

  template <typename Test>
  int32_t FirstInTable(uint64_t number, bool withRoot, Test test) const {
    auto it = recordIndex_.find(number);
    if (it == recordIndex_.end()) return -1;
    int32_t best = -1;
    for (int32_t c : it->second) {
      if (c == 0 && (!withRoot || secondPass_)) continue;
      if (!test(nodes_[c])) continue;
      if (best < 0 || Before(c, best)) best = c;
    }
    return best;
  }

  bool PendingHolds(const FoundEntry& p) const {
    auto it = pendingByNumber_.find(ParentOf(p));
    if (it == pendingByNumber_.end()) return false;
    for (int32_t id : it->second)
      if (pendingAlive_[id] && PendingParentTest(p, pending_[id])) return true;
    return false;
  }

  FoundEntry blank_{};
  GrowableArray<FoundEntry> pool_;  // the entry of every node
  std::vector<Staged> staged_;
  size_t nextStaged_ = 0;
  std::vector<Node> nodes_;
  // RecordIndex: record number -> the entries of the table with that number (the
  // root entry, folders, reconstructed folders; never a deleted file). Which one
  // comes first in the table is decided by Before().
  std::unordered_map<uint64_t, std::vector<int32_t>> recordIndex_;
  std::vector<FoundEntry> pending_;
  std::vector<uint8_t> pendingAlive_;
  std::vector<int32_t> pendingOrder_;
  std::unordered_map<uint64_t, std::vector<int32_t>> pendingByNumber_;
  bool secondPass_ = false;
  int32_t lastPlaced_ = -1;  // the node a deleted file's find went to last
  int64_t keys_ = 0;
  uint64_t placed_ = 0;
};

}  // namespace

std::unique_ptr<EntryPlacer> MakeIndexedPlacer() { return std::make_unique<IndexedPlacer>(); }

void MarkAndPrune(FoundEntryTable& table, IProgressSink& reports) {
  const int64_t n = table.GetSize();
  const std::vector<int64_t> parent = table.ParentIndices();
  // A walk that meets an entry an earlier walk went through stops there: the rest
  // of the way up is cleared already.
  std::vector<uint8_t> walked(static_cast<size_t>(n), 0);
  // Walks only clear marks of earlier entries, so an entry's mark is final when the
  // loop reaches it: whether it is dropped is decided there, without reading the
  // table once more.
  std::vector<uint8_t> drop(static_cast<size_t>(n), 0);
  const auto dropped = [](const FoundEntry& e) -> uint8_t {
    return IsFolderKind(e.kind) && !e.orphaned && e.nothingFoundInside;
  };
  // One event for the count, made once (posting it is what each entry costs).
  ProgressEvent count = LineCount{DialogLine::kFirst, 0};
  const auto showCount = [&](int64_t i) {
    std::get<LineCount>(count).count = static_cast<uint64_t>(i);
    reports.Post(count);
  };
  for (int64_t i = n - 1; i >= 1; --i) {
    showCount(i);
    const FoundEntry& e = table[i];
    drop[i] = dropped(e);
    // Records of kind 11 (other flags: folder records of the first pass, files of
    // the second) are never pruned themselves, so their ancestors must stay too, or
    // such a record is left two levels below the next one that survives and what
    // lies below it can no longer be reached.
    if (e.orphaned || (e.kind != kKindNtfsOther && (!IsFolderKind(e.kind) || e.nothingFoundInside)))
      continue;
    int64_t a = i;
    do {
      a = parent[a];
      if (walked[a]) break;
      walked[a] = 1;
      table[a].nothingFoundInside = 0;
    } while (a != 0);
  }
  if (n > 0) drop[0] = dropped(table[0]);
  for (int64_t i = n - 1; i >= 0; --i) showCount(i);
  int64_t kept = 0;
  std::lock_guard lock(table.Mutex());
  for (int64_t i = 0; i < n; ++i) {
    if (drop[i]) continue;
    if (kept != i) table[kept] = table[i];
    ++kept;
  }
  table.SetSize(kept);
}

}  // namespace tvo::ntfs
