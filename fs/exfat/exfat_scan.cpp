#include "fs/exfat/exfat_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "fs/exfat/entry_layout.h"
#include "fs/exfat/entry_sets.h"
#include "fs/exfat/exfat_find.h"
#include "fs/exfat/exfat_volume.h"
#include "os/file_times.h"
#include "scan/scan_steps.h"
#include "scan/volume_scan.h"
#include "volume/cluster_heads.h"

namespace tvo {

namespace {

// A packed exFAT stamp (ExfatEntrySet::modified) as a FileTime: the DOS-style date
// and time, the 10 ms increment, and the zone when the offset byte says it is valid
// (bit 7; bits 0-6 a signed count of 15 minutes east of UTC), else local time as
// on FAT. Unknown when it holds no time.
FileTime StampTime(uint64_t packed) {
  const auto stamp = static_cast<uint32_t>(packed);
  const auto increment = static_cast<uint32_t>((packed >> 32) & 0xFF);
  const auto offset = static_cast<uint8_t>((packed >> 40) & 0xFF);
  const auto date = static_cast<uint16_t>(stamp >> 16), time = static_cast<uint16_t>(stamp);
  if (increment > 199) return kNoFileTime;
  if (!(offset & 0x80)) return FileTimeFromDosLocal(date, time, increment * 10);
  int steps = offset & 0x7F;
  if (steps & 0x40) steps -= 0x80;
  return FileTimeFromDosWithOffset(date, time, increment * 10, steps * 15);
}

// The bytes of one folder that are read at most. A folder of the format holds at
// most 256 MiB; real ones with tens of thousands of long names hold a few MiB.
constexpr uint64_t kMaxFolderBytes = 64ull << 20;

uint64_t MaxFolderClusters(const ExfatVolume& vol) {
  return std::max<uint64_t>(1, kMaxFolderBytes / vol.BytesPerCluster());
}

// The clusters of a folder whose entry set states its length, at most
// kMaxFolderBytes of them.
bool StatedFolderClusters(ExfatVolume& vol, const ExfatAllocation& a, ClusterExtents* out) {
  const uint64_t clusters = std::min(vol.ClusterCountFor(a.dataLength), MaxFolderClusters(vol));
  return vol.AllocationClusters(a, clusters, out);
}

// Marks the clusters as walked, so that the second scan does not probe them.
void MarkClusters(std::vector<uint8_t>& walked, const ClusterExtents& clusters) {
  for (const ClusterExtent& x : clusters)
    for (uint64_t c = x.first; c < x.first + x.count && c < walked.size(); ++c)
      walked[static_cast<size_t>(c)] = 1;
}

bool IsWalked(const std::vector<uint8_t>& walked, uint64_t c) {
  return c < walked.size() && walked[static_cast<size_t>(c)] == 1;
}

// Folder reads of one scan are bounded by twice the clusters of the source: a real
// volume reads each folder cluster once, a crafted one whose folders share clusters
// stops there instead of reading them once per path.
struct ReadBudget {
  uint64_t used = 0;
  uint64_t limit = 0;
  bool Take(uint64_t clusters) {
    if (clusters > limit || used > limit - clusters) return false;
    used += clusters;
    return true;
  }
};

struct Node {
  FoundEntry e;
  int64_t parent = -1;
  std::vector<int64_t> kids;
  bool folder = false;
  bool found = false;          // a folder with a deleted file somewhere below it
  bool root = false;           // the volume's root folder: a chain without a stated length
  bool insideDeleted = false;  // its entries are all gone (a deleted or lost folder)
  ExfatAllocation allocation;
};

bool ConditionFair(ExfatVolume& vol, const ExfatAllocation& a) {
  if (a.dataLength == 0) return false;
  const uint64_t n = vol.ClusterCountFor(a.dataLength);
  if (!vol.IsFree(a.firstCluster) || n > vol.ClusterEnd() - 2) return true;
  // Good when the clusters that recovery will read are free: the contiguous run,
  // or a chain still linked through free clusters. A chain that the driver zeroed
  // is read from the free clusters from the first on, which is the run when that
  // is free, as on FAT.
  ClusterExtents clusters;
  const bool runFree = vol.ContiguousRun(a.firstCluster, n, &clusters) && vol.AllFree(clusters);
  if (a.noFatChain || runFree) return !runFree;
  return !vol.FatChain(a.firstCluster, n, true, &clusters);
}

class TreeWalk {
 public:
  // walked: the second scan's marks of the folders it reads (null in the first scan).
  TreeWalk(VolumeScan& scan, ExfatVolume& vol, ReadBudget& budget, std::vector<uint8_t>* walked)
      : scan_(scan), vol_(vol), budget_(budget), second_(walked != nullptr), walkedMarks_(walked) {}

  std::vector<Node> nodes;

  // Reads the folder of node i and appends a node for each deleted file and each
  // folder that it holds. The folder nodes appended.
  std::vector<int64_t> Expand(int64_t i);
  // The same over bytes read already (a lost folder's cluster).
  std::vector<int64_t> ExpandBytes(int64_t i, const uint8_t* bytes, size_t size);
  // Expands the folders below node i, depth first. progress: step the bars for
  // each folder of the first level (the first scan's root).
  void WalkBelow(int64_t i, bool progress);
  // Marks every folder that leads to a deleted file.
  void Settle();
  // The records of the kept nodes below node i, in pre-order: each handed to
  // visit, or all of them.
  template <class Visit>
  void VisitRecords(int64_t i, Visit&& visit) const;
  std::vector<FoundEntry> Records(int64_t i) const;

 private:
  bool FolderClusters(const Node& n, ClusterExtents* out);
  // Reads the folder's bytes into buf_ as far as its entries go, and what they
  // hold into *found: a first piece, then four times as much each time, until the
  // entries' end mark lies far enough before the end of what was read that no set
  // before it can run on past it (what the whole folder holds, then), or until the
  // folder is read whole. Most folders end in their first piece.
  void ReadFolder(const ClusterExtents& clusters, uint64_t bytes, bool liveFiles,
                  FolderEntries* found);
  // Reads the bytes [from, to) of the folder whose clusters are given into buf_.
  bool ReadFolderBytes(const ClusterExtents& clusters, size_t from, size_t to);
  // Appends the nodes of what a folder holds below node i; the folder nodes.
  std::vector<int64_t> AddSets(int64_t i, const FolderEntries& found);
  void AddNode(int64_t parent, const ExfatEntrySet& set, bool deleted);

  VolumeScan& scan_;
  ExfatVolume& vol_;
  ReadBudget& budget_;
  bool second_;
  std::vector<uint8_t>* walkedMarks_;
  std::unordered_set<uint32_t> expanded_;
  std::vector<uint8_t> buf_;  // the folder being read
};

// The first piece of a folder that is read: enough for a few dozen files.
constexpr size_t kFirstFolderPiece = 4096;
// The nodes the first scan's walk makes room for at once.
constexpr size_t kNodesReserved = 16384;

bool TreeWalk::FolderClusters(const Node& n, ClusterExtents* out) {
  if (n.root) return vol_.WholeChain(n.allocation.firstCluster, MaxFolderClusters(vol_), out);
  return StatedFolderClusters(vol_, n.allocation, out);
}

void TreeWalk::AddNode(int64_t parent, const ExfatEntrySet& set, bool deleted) {
  const Node& p = nodes[static_cast<size_t>(parent)];
  Node n;
  n.parent = parent;
  n.folder = set.IsFolder();
  n.allocation = set.allocation;
  n.allocation.deleted = deleted;
  n.insideDeleted = deleted;
  FoundEntry& e = n.e;
  e = scan_.blankEntry;
  SetEntryName(e, set.name.empty() ? "_" : set.name.c_str());
  e.kind = n.folder ? (deleted ? kKindDeletedFolder : kKindFolder) : kKindDeletedFile;
  e.attributes = static_cast<uint8_t>(set.attributes);
  e.depth = p.e.depth + 1;
  e.startCluster = set.allocation.firstCluster;
  e.startSector = vol_.ClusterSector(set.allocation.firstCluster);
  ExfatFindFields fields;
  fields.dataLength = set.allocation.dataLength;
  fields.validLength = set.validDataLength;
  fields.noFatChain = set.allocation.noFatChain ? 1 : 0;
  SetExfatFields(e, fields);
  // The times in the form every engine gives them (listing, report, recovery).
  e.modified = StampTime(set.modified);
  e.accessed = StampTime(set.accessed);
  if (!n.folder) {
    e.fileSize = set.allocation.dataLength;
    SetSizeText(e);
    e.conditionFair = ConditionFair(vol_, n.allocation) ? 1 : 0;
    n.found = true;
    ++scan_.deletedFilesFound;
  }
  nodes[static_cast<size_t>(parent)].kids.push_back(static_cast<int64_t>(nodes.size()));
  nodes.push_back(std::move(n));
}

std::vector<int64_t> TreeWalk::Expand(int64_t i) {
  const Node& self = nodes[static_cast<size_t>(i)];
  ClusterExtents clusters;
  const uint32_t first = self.allocation.firstCluster;
  const bool insideDeleted = self.insideDeleted;
  // A folder is read once: a second path to it (a loop, shared clusters) is not taken.
  if (!vol_.IsCluster(first) || !expanded_.insert(first).second) return {};
  if (!FolderClusters(self, &clusters) || clusters.empty()) return {};
  if (!budget_.Take(ExtentClusters(clusters))) return {};
  if (walkedMarks_ && insideDeleted) MarkClusters(*walkedMarks_, clusters);
  FolderEntries found;
  ReadFolder(clusters, ExtentClusters(clusters) * vol_.BytesPerCluster(), insideDeleted, &found);
  return AddSets(i, found);
}

void TreeWalk::ReadFolder(const ClusterExtents& clusters, uint64_t bytes, bool liveFiles,
                          FolderEntries* found) {
  const auto total = static_cast<size_t>(bytes);
  // Room for what is read so far only: a folder of many clusters that ends early
  // costs no more memory than it has entries.
  auto room = [this](size_t n) {
    try {
      if (buf_.size() < n) buf_.resize(n);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  size_t have = 0;
  for (size_t want = std::min(total, kFirstFolderPiece);; want = std::min(total, want * 4)) {
    // No room, or a piece off the source (which the clusters do not leave): the
    // folder ends with what was read.
    if (!room(want) || !ReadFolderBytes(clusters, have, want)) want = have;
    const bool whole = want == total || want == have;
    have = want;
    *found = ReadFolderEntries(buf_.data(), have, liveFiles);
    if (whole || (found->ended && found->endOffset + kLongestSetBytes <= have)) return;
  }
}

bool TreeWalk::ReadFolderBytes(const ClusterExtents& clusters, size_t from, size_t to) {
  const uint64_t clusterBytes = vol_.BytesPerCluster();
  uint64_t start = 0;  // where the extent starts in the folder
  for (const ClusterExtent& x : clusters) {
    if (start >= to) break;
    const uint64_t length = x.count * clusterBytes;
    const uint64_t lo = std::max<uint64_t>(from, start),
                   hi = std::min<uint64_t>(to, start + length);
    // A sector that cannot be read loses only the entries in it.
    if (lo < hi &&
        !vol_.ReadStructureAt(vol_.ClusterOffset(static_cast<uint32_t>(x.first)) + (lo - start),
                              static_cast<size_t>(hi - lo), buf_.data() + lo, kUnreadableEntryByte))
      return false;
    start += length;
  }
  return true;
}

std::vector<int64_t> TreeWalk::ExpandBytes(int64_t i, const uint8_t* bytes, size_t size) {
  expanded_.insert(nodes[static_cast<size_t>(i)].allocation.firstCluster);
  return AddSets(i, ReadFolderEntries(bytes, size, nodes[static_cast<size_t>(i)].insideDeleted));
}

std::vector<int64_t> TreeWalk::AddSets(int64_t i, const FolderEntries& found) {
  std::vector<int64_t> folders;
  const bool insideDeleted = nodes[static_cast<size_t>(i)].insideDeleted;
  const int32_t depth = nodes[static_cast<size_t>(i)].e.depth;
  scan_.entriesScanned += found.entriesLooked;
  for (const ExfatEntrySet& set : found.sets) {
    const bool deleted = set.deleted || insideDeleted;
    if (set.IsFolder()) {
      if (set.allocation.dataLength == 0 || !vol_.IsCluster(set.allocation.firstCluster)) continue;
      AddNode(i, set, deleted);
      folders.push_back(static_cast<int64_t>(nodes.size()) - 1);
    } else if (deleted) {
      AddNode(i, set, true);
    }
  }
  if (!second_ && depth != 0) {
    IProgressSink& reports = scan_.Reports();
    reports.Post(LineCount{DialogLine::kFirst, scan_.entriesScanned.load()});
    reports.Post(LineCount{DialogLine::kSecond, scan_.deletedFilesFound.load()});
  }
  return folders;
}

void TreeWalk::WalkBelow(int64_t i, bool progress) {
  struct Frame {
    std::vector<int64_t> folders;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({std::vector<int64_t>(), 0});
  for (int64_t k : nodes[static_cast<size_t>(i)].kids)
    if (nodes[static_cast<size_t>(k)].folder) stack.back().folders.push_back(k);
  IProgressSink& reports = scan_.Reports();
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.folders.size()) {
      stack.pop_back();
      continue;
    }
    const int64_t f = top.folders[top.next++];
    if (progress && stack.size() == 1) {
      reports.Post(StepBars{});
    }
    if (scan_.StopRequested()) return;
    std::vector<int64_t> below = Expand(f);
    if (!below.empty()) stack.push_back({std::move(below), 0});
  }
}

void TreeWalk::Settle() {
  // Every node comes after its parent: one backward pass carries the finds up.
  for (size_t k = nodes.size(); k-- > 1;) {
    const Node& n = nodes[k];
    if (n.found && n.parent >= 0) nodes[static_cast<size_t>(n.parent)].found = true;
  }
  for (Node& n : nodes)
    if (n.folder && n.found) n.e.hasFoundChildren = 1;
}

template <class Visit>
void TreeWalk::VisitRecords(int64_t i, Visit&& visit) const {
  std::vector<std::pair<int64_t, size_t>> stack{{i, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const Node& n = nodes[static_cast<size_t>(node)];
    if (next >= n.kids.size()) {
      stack.pop_back();
      continue;
    }
    const int64_t k = n.kids[next++];
    const Node& kid = nodes[static_cast<size_t>(k)];
    if (!kid.found) continue;
    visit(kid.e);
    if (kid.folder) stack.push_back({k, 0});
  }
}

std::vector<FoundEntry> TreeWalk::Records(int64_t i) const {
  std::vector<FoundEntry> out;
  VisitRecords(i, [&out](const FoundEntry& e) { out.push_back(e); });
  return out;
}

// The table as the first scan leaves it: the drive's root record top, the records
// below the walk's root, the first scan's end record. How many records lie below.
uint64_t WriteTable(VolumeScan& scan, const FoundEntry& top, const TreeWalk& walk) {
  uint64_t below = 0;
  walk.VisitRecords(0, [&below](const FoundEntry&) { ++below; });
  FoundEntryTable& t = scan.Entries();
  std::lock_guard lock(t.Mutex());
  t.RemoveAll();
  if (!t.SetSize(static_cast<int64_t>(below + 2))) {
    // Out of memory: keep at least the drive's root record, which the views need.
    if (t.SetSize(1)) t[0] = top;
    return 0;
  }
  int64_t r = 0;
  t[r++] = top;
  walk.VisitRecords(0, [&t, &r](const FoundEntry& e) { t[r++] = e; });
  t[r] = RoleEntry(scan.blankEntry, EntryRole::kFirstScanEnd);
  return below;
}

void ShowFirstScanDialog(VolumeScan& scan, int folders) {
  ShowFirstScanProgress(scan.Reports(),
                        static_cast<uint16_t>(std::min(std::max(folders, 1), 0xFFFF)));
}

}  // namespace

void ScanExfatVolume(VolumeScan& scan, ExfatVolume& vol) {
  ReadBudget budget;
  budget.limit = 2 * uint64_t{vol.ClusterEnd()};
  TreeWalk walk(scan, vol, budget, nullptr);
  Node root;
  {
    std::lock_guard lock(scan.Entries().Mutex());
    root.e = scan.Entries().GetSize() > 0 ? scan.Entries().GetAt(0) : scan.blankEntry;
  }
  root.folder = true;
  root.root = true;
  root.allocation.firstCluster = vol.Geometry().rootCluster;
  // A node for each folder and deleted file: room for many is only address space
  // until it is used, and spares the copies of the vector's first doublings.
  walk.nodes.reserve(kNodesReserved);
  walk.nodes.push_back(root);

  const std::vector<int64_t> rootFolders = walk.Expand(0);
  ShowFirstScanDialog(scan, static_cast<int>(std::min<size_t>(rootFolders.size(), INT32_MAX)));
  walk.WalkBelow(0, true);
  walk.Settle();

  FoundEntry top = walk.nodes[0].e;
  if (walk.nodes[0].found) {
    top.kind = kKindFolder;
    top.hasFoundChildren = 1;
  }
  const uint64_t below = WriteTable(scan, top, walk);
  scan.foundEntries = below;
}

void MarkExfatFoundFolders(ExfatVolume& vol, const FoundEntryTable& t, uint64_t entryCount,
                           std::vector<uint8_t>* walked) {
  walked->assign(vol.ClusterEnd(), 0);
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(entryCount), t.GetSize() - 1);
  for (int64_t i = 1; i <= last; ++i) {
    const FoundEntry& e = t[i];
    if (e.kind != kKindDeletedFolder || !vol.IsCluster(e.startCluster)) continue;
    const ExfatFindFields fields = ExfatFieldsOf(e);
    ExfatAllocation a;
    a.firstCluster = static_cast<uint32_t>(e.startCluster);
    a.dataLength = fields.dataLength;
    a.noFatChain = fields.noFatChain != 0;
    a.deleted = true;
    ClusterExtents clusters;
    StatedFolderClusters(vol, a, &clusters);
    MarkClusters(*walked, clusters);
  }
}

namespace {

// The cluster's head begins a folder: its first entry starts a set that holds as
// far as the head shows it.
bool HeadStartsFolder(const uint8_t* head, size_t size) {
  ExfatEntrySet set;
  return ReadEntrySet(head, size, 0, &set) != SetCheck::kNoSet;
}

}  // namespace

void RunExfatSecondScan(VolumeScan& scan, ExfatVolume* vol,
                        const FreeClusterCursor::Source& freeSpace, std::vector<uint8_t>& walked) {
  if (!scan.lostFolderScanPrepared) return;
  BeginSecondScan(scan);

  SecondScanProgress progress;
  if (!StartSecondScanProgress(scan, vol ? CountFreeClusters(freeSpace) : 0, &progress)) return;

  ReadBudget budget;
  budget.limit = 2 * uint64_t{vol->ClusterEnd()};
  // Each free cluster is judged by its head (the first 512 bytes: sixteen entries)
  // before the rest of it is read; the heads of the next free clusters come in
  // batches. The scan and its head reader walk the free clusters apart: the reader
  // looks ahead of the scan.
  ClusterLayout layout;
  layout.firstClusterOffset = vol->ClusterOffset(2);
  layout.firstCluster = 2;
  layout.clusterBytes = vol->BytesPerCluster();
  layout.headBytes = ProbeHeadBytes(*scan.volume);
  layout.endCluster = vol->ClusterEnd();
  auto aheadFree = std::make_shared<FreeClusterCursor>(freeSpace);
  auto willProbe = [aheadFree, &walked](uint32_t c) {
    return aheadFree->IsFree(c) && !IsWalked(walked, c);
  };
  ClusterHeadReader reader(vol->Source(), layout, willProbe);
  FreeClusterCursor free(freeSpace);
  std::vector<uint8_t> cluster(vol->BytesPerCluster());
  bool previousFound = false;
  const uint64_t end = vol->ClusterEnd();
  uint64_t shown = 0;
  for (uint64_t next = free.NextFreeFrom(2); next < end && !scan.StopRequested();
       next = free.NextFreeFrom(next + 1)) {
    const auto c = static_cast<uint32_t>(next);
    ShowSecondScanCluster(scan, c);
    shown = c;
    if (IsWalked(walked, c)) continue;
    StepSecondScanProgress(scan, progress);

    FoundEntry candidate = LostFolderCandidate(scan, c, vol->ClusterSector(c));
    ExfatFindFields fields = ExfatFieldsOf(candidate);
    fields.dataLength = vol->BytesPerCluster();
    fields.noFatChain = 1;
    SetExfatFields(candidate, fields);
    const int64_t at = PlaceLostFolderCandidate(scan, candidate, previousFound);
    previousFound = false;

    const uint8_t* head = reader.Head(c);
    if (!head || !HeadStartsFolder(head, layout.headBytes)) continue;
    std::memcpy(cluster.data(), head, layout.headBytes);
    if (!reader.Rest(c, cluster.data() + layout.headBytes, cluster.size() - layout.headBytes))
      continue;

    TreeWalk walk(scan, *vol, budget, &walked);
    Node lost;
    lost.e = candidate;
    lost.folder = true;
    lost.insideDeleted = true;
    lost.allocation.firstCluster = c;
    lost.allocation.dataLength = vol->BytesPerCluster();
    lost.allocation.noFatChain = true;
    lost.allocation.deleted = true;
    walk.nodes.push_back(lost);
    walk.ExpandBytes(0, cluster.data(), cluster.size());
    walk.WalkBelow(0, false);
    walk.Settle();
    if (!walk.nodes[0].found) continue;
    const std::vector<FoundEntry> records = walk.Records(0);
    const std::string name = std::to_string(c);
    ChangeSecondScanTable(scan, [&](FoundEntryTable& t) {
      for (size_t k = 0; k < records.size(); ++k)
        t.InsertAt(at + 1 + static_cast<int64_t>(k), records[k]);
      FoundEntry folder = t.GetAt(at);
      folder.hasFoundChildren = 1;
      SetEntryName(folder, name.c_str());
      folder.role = EntryRole::kFound;
      t.SetAt(at, folder);
    });
    scan.foundEntries += records.size() + 1;
    scan.NoteLostFolderFound();
    scan.LostFolderEvents().Post(TreeUpdate{});
    previousFound = true;
    if (scan.StopRequested()) break;
  }
  // The scan passes every cluster up to the last: it is the last one shown.
  if (!scan.StopRequested() && shown + 1 < end)
    ShowSecondScanCluster(scan, static_cast<uint32_t>(end - 1));
  EndSecondScan(scan);
}

}  // namespace tvo
