#include "fs/fat/fat_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fs/fat/dir_entry_layout.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/fat_table.h"
#include "fs/fat/walk_table.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

using namespace fatdir;

using enum FatWalkResult;

// FolderWalk::Run's answer when the folder recorded something and its records are
// to be walked next; its steps' answer when the folder was read.
constexpr std::optional<FatWalkResult> kDescend = std::nullopt;
// A folder holds at most 65,536 entries (2 MiB); a chain that measures more than
// twice that is not read as one folder: its buffer "cannot be had", as the walk
// treats a failed allocation.
constexpr size_t kMaxFolderBytes = 4u << 20;

// The walk enters a folder for every folder record, and NotInAncestry only keeps it
// off its own path: folders that list each other without a loop (a crafted or
// cross-linked volume) would be walked once per path, exponentially often. A real
// volume reads each folder cluster once, so subfolder reads are bounded by twice the
// clusters of the volume, per scan; a folder beyond that budget is not read.
bool TakeReadBudget(const FatVolume& volume, FolderReadBudget& budget, uint64_t clusters) {
  // The clusters of the source, not those the boot sector claims (which may be
  // four billion on a small image).
  const uint64_t limit = 2 * static_cast<uint64_t>(volume.ClusterLimitOnSource());
  if (clusters > limit || budget.used > limit - clusters) return false;
  budget.used += clusters;
  return true;
}

// The folder test on the first `have` bytes of a cluster of `size` bytes. On part of
// a cluster it answers only kNotFolder, when no rest could make it pass, or
// kUndecided.
enum class FolderTest { kNotFolder, kFolder, kUndecided };

bool IsFolderAttr(uint8_t a) { return (a & kAttrFolder) && !(a & kAttrVolumeLabel); }

bool IsDotEntry(const uint8_t* s) {
  return (s[0] == '.' && s[1] == ' ') || (s[0] == '.' && s[1] == '.' && s[2] == ' ');
}

size_t FolderByteLimit(const FatGeometry& g) {
  return std::max<size_t>(kMaxFolderBytes, g.bytesPerCluster);
}

// Every change of the table: in second-scan mode park at the pause point first
// (holding no lock), then change the scan's table under its lock. The first
// scan changes its own staged table, which no other thread sees.
template <typename F>
void ChangeTable(FatScanState& state, F&& change) {
  if (!state.secondScanMode) {
    change(state.CurrentTable());
    return;
  }
  state.Scan().PausePoint();
  std::lock_guard lock(state.Scan().Entries().Mutex());
  change(state.CurrentTable());
}

// The record at i by value; a zero record outside the table.
FoundEntry RecordAt(FatScanState& state, int64_t i) {
  const WalkTable& t = state.CurrentTable();
  if (i < 0 || i >= t.Size()) return FoundEntry{};
  return t.At(i);
}

struct FolderBuffer {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  bool Allocate(uint64_t bytes) {
    if (bytes > SIZE_MAX) return false;
    data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
    size = data ? static_cast<size_t>(bytes) : 0;
    return data != nullptr || bytes == 0;
  }
};

// Reads a whole chain of n clusters into a new buffer; false when it is too long to
// be a folder, cannot be allocated, or a read fails.
bool ReadWholeChain(FatVolume& volume, uint32_t cluster, FolderBuffer* out) {
  const uint32_t n = ChainLength(volume, cluster);
  if (n == 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(n) * volume.Geometry().bytesPerCluster;
  if (bytes > FolderByteLimit(volume.Geometry()) || !out->Allocate(bytes)) return false;
  return ReadChain(volume, cluster, out->data.get(), out->size);
}

class FolderWalk {
 public:
  FolderWalk(FatScanState& state, int64_t folderIndex, int depth)
      : scan_(state.Scan()),
        state_(state),
        vol_(state.Volume()),
        g_(state.Geometry()),
        folderIndex_(folderIndex),
        depth_(depth),
        second_(state.secondScanMode),
        cursor_(folderIndex) {}

  // Reads the folder, records what it holds and shows the progress; kDescend when
  // its records are to be walked next, else the walk's result.
  std::optional<FatWalkResult> Run();

 private:
  std::optional<FatWalkResult> ReadFolder();
  std::optional<FatWalkResult> ReadChainInto(uint32_t start, uint64_t startSector, uint32_t n,
                                             bool checkFirst);
  std::optional<FatWalkResult> ReadProbedCluster(ClusterHeadReader& heads, uint32_t c);
  FolderTest TestFolder(const uint8_t* cluster, size_t have, size_t size);
  bool LooksLikeFolder(const uint8_t* cluster, size_t size) {
    return TestFolder(cluster, size, size) == FolderTest::kFolder;
  }
  // False when the slot loop ends (the folder was given up).
  bool LookAtSlot(size_t offset);
  bool LiveEntry(size_t offset);
  void DeletedEntry(size_t offset);
  // A file's record: use says whether its data comes from a restore copy.
  void RecordFile(const std::string& name, uint32_t c, const uint8_t* slot, StartClusterUse use);
  void Record(const std::string& name, int32_t kind, uint32_t c, const uint8_t* slot, bool file,
              bool fair);
  void GiveUp();
  void AnnounceSubfolders();
  void AfterSlots(uint64_t slotsLooked);
  void CollectRestoreList(const uint8_t* slot);

  VolumeScan& scan_;
  FatScanState& state_;
  FatVolume& vol_;
  const FatGeometry& g_;
  int64_t folderIndex_;
  int depth_;
  bool second_;
  // The walk recorded something in this folder.
  bool found_ = false;
  // The clusters that the live files of a deleted folder claim, which no folder
  // can hold more of than the volume has.
  double liveClusterSum_ = 0;
  bool insideDeleted_ = false;
  int32_t folderKind_ = 0;
  int64_t cursor_;
  FolderBuffer buf_;
  std::vector<uint32_t> subfolders_;  // first clusters of the subfolders recorded (first scan)
};

std::optional<FatWalkResult> FolderWalk::Run() {
  found_ = false;
  liveClusterSum_ = 0;
  const FoundEntry p = RecordAt(state_, folderIndex_);
  folderKind_ = p.kind;
  insideDeleted_ = p.kind == kKindDeletedFolder;
  if (!g_.Decided() || !GeometryUsable(g_) || g_.clusterLimit == 0) return kDone;

  const std::optional<FatWalkResult> read = ReadFolder();
  if (read != kDescend) return read;

  uint64_t looked = 0;
  bool endSeen = false;
  int afterEnd = 0;
  for (size_t off = 0; off + kSlotSize <= buf_.size; off += kSlotSize) {
    if (endSeen) {
      if (afterEnd == 9) break;
      ++afterEnd;
    }
    ++looked;
    if (buf_.data[off] == 0) {
      endSeen = true;
      continue;
    }
    if (!LookAtSlot(off)) break;
  }
  AnnounceSubfolders();
  AfterSlots(looked);

  if (second_ && depth_ == 1 && !found_) return kNothingFound;
  if (found_) return kDescend;
  return second_ && depth_ == 1 ? kFolderFound : kDone;
}

std::optional<FatWalkResult> FolderWalk::ReadFolder() {
  if (folderIndex_ == 0 && !second_) {
    if (g_.IsFat32()) {
      const uint32_t n = ChainLength(vol_, g_.rootCluster);
      if (n == 0) return kNoChain;
      return ReadChainInto(g_.rootCluster, ClusterFirstSector(g_.rootCluster & g_.entryMask, g_), n,
                           false);
    }
    const uint64_t bytes = static_cast<uint64_t>(g_.bytesPerSector) * g_.rootDirSectors;
    if (!buf_.Allocate(bytes)) return kDone;
    if (vol_.ReadSectors(g_.rootDirSector, g_.rootDirSectors, buf_.data.get(), buf_.size) != 0)
      return kDone;
    return kDescend;
  }
  const FoundEntry p = RecordAt(state_, folderIndex_);
  const auto start = static_cast<uint32_t>(p.startCluster);
  const uint32_t n = ChainLength(vol_, start);
  if (n == 0) return kNoChain;
  const bool candidate = second_ && depth_ == 1;
  if (!candidate && !TakeReadBudget(vol_, state_.budget[second_ ? 1 : 0], second_ ? 1 : n))
    return kDone;
  return ReadChainInto(start, p.startSector, n, true);
}

std::optional<FatWalkResult> FolderWalk::ReadChainInto(uint32_t start, uint64_t startSector,
                                                       uint32_t n, bool checkFirst) {
  // The candidates are probed in ascending order: read ahead for them only.
  const bool probe = second_ && depth_ == 1;
  ClusterHeadReader* heads = probe && checkFirst ? state_.probeHeads : nullptr;
  const uint64_t bytes = static_cast<uint64_t>(second_ ? 1 : n) * g_.bytesPerCluster;
  if (bytes > FolderByteLimit(g_)) return kDone;
  // A probe by its head allocates only for a cluster that its head does not reject.
  if (!heads && !buf_.Allocate(bytes)) return kDone;
  uint32_t c = start;
  uint64_t sector = startSector;
  uint64_t k = 0;
  while ((c & g_.entryMask) >= g_.minCluster && (c & g_.entryMask) <= g_.maxCluster) {
    if (k + 1 > n) return kDone;
    if (heads) return ReadProbedCluster(*heads, c);
    const size_t off = static_cast<size_t>(k) * g_.bytesPerCluster;
    uint8_t* into = buf_.data.get() + off;
    int r = 0;
    if (probe) {
      r = state_.ReadProbeSectors(sector, g_.sectorsPerCluster, into, buf_.size - off);
    } else {
      r = vol_.ReadSectors(sector, g_.sectorsPerCluster, into, buf_.size - off);
      if (second_) {
        ++state_.secondScanReads.requests;
        state_.secondScanReads.bytesRead += g_.bytesPerCluster;
      }
    }
    if (r != 0) return g_.IsFat32() ? kReadFailed : kDone;
    if (k == 0 && checkFirst && !LooksLikeFolder(buf_.data.get(), g_.bytesPerCluster)) return kDone;
    ++k;
    if (second_) break;
    c = NextCluster(vol_, c);
    sector = ClusterFirstSector(c, g_);
  }
  if (heads && !buf_.Allocate(bytes)) return kDone;
  return kDescend;
}

// The one cluster of a probe: its head decides most clusters; the rest is read only
// when the head does not reject it, and then the whole cluster is tested as always.
std::optional<FatWalkResult> FolderWalk::ReadProbedCluster(ClusterHeadReader& heads, uint32_t c) {
  const FatWalkResult readFailed = g_.IsFat32() ? kReadFailed : kDone;
  const uint8_t* head = heads.Head(c);
  if (!head) return readFailed;
  const size_t headBytes = ProbeHeadBytes(g_.bytesPerSector, g_.bytesPerCluster);
  if (TestFolder(head, headBytes, g_.bytesPerCluster) == FolderTest::kNotFolder) return kDone;
  if (!buf_.Allocate(g_.bytesPerCluster)) return kDone;
  std::memcpy(buf_.data.get(), head, headBytes);
  if (!heads.Rest(c, buf_.data.get() + headBytes, buf_.size - headBytes)) return readFailed;
  if (!LooksLikeFolder(buf_.data.get(), g_.bytesPerCluster)) return kDone;
  return kDescend;
}

FolderTest FolderWalk::TestFolder(const uint8_t* cluster, size_t have, size_t size) {
  const bool whole = have >= size;
  unsigned used = 0;
  for (size_t off = 0; off + kSlotSize <= have; off += kSlotSize)
    if (cluster[off] != 0 && cluster[off + kAttributes] != kAttrLongName) ++used;
  if (whole && used == 0) return FolderTest::kNotFolder;
  bool endSeen = false;
  if (second_) {
    if (have >= kSlotSize && cluster[0] == 0) return FolderTest::kNotFolder;
    for (size_t off = 0; off + kSlotSize <= have; off += kSlotSize) {
      if (endSeen && cluster[off] != 0) return FolderTest::kNotFolder;
      if (cluster[off] == 0 && cluster[off + kAttributes] != kAttrLongName) endSeen = true;
    }
  }
  // Once an end mark has been seen, every later slot must be empty or the cluster
  // fails: the rest adds neither used slots nor anomalies, so the part seen decides
  // a rejection as the whole cluster would.
  const bool countsFinal = whole || endSeen;
  if (countsFinal && used == 0) return FolderTest::kNotFolder;
  unsigned anomalies = 0;
  for (size_t off = 0; off + kSlotSize <= have; off += kSlotSize) {
    const uint8_t* s = cluster + off;
    if (s[0] == 0 || s[kAttributes] == kAttrLongName) continue;
    if (EntryAnomalies(vol_, s, insideDeleted_) == 0) continue;
    ++anomalies;
    if ((countsFinal && anomalies >= used / 2) ||
        (anomalies >= 3 && scan_.Options().strictFolderCheck))
      return FolderTest::kNotFolder;
  }
  return whole ? FolderTest::kFolder : FolderTest::kUndecided;
}

bool FolderWalk::LookAtSlot(size_t off) {
  const uint8_t* s = buf_.data.get() + off;
  const uint8_t attr = s[kAttributes];
  if (attr != kAttrLongName) {
    if ((attr & kAttrVolumeLabel) && !(attr & kAttrFolder)) return true;
    if (EntryAnomalies(vol_, s, insideDeleted_) != 0) return true;
  }
  if (s[0] == kDeletedMark) {
    DeletedEntry(off);
    return true;
  }
  return LiveEntry(off);
}

bool FolderWalk::LiveEntry(size_t off) {
  const uint8_t* s = buf_.data.get() + off;
  if (folderIndex_ == 0 && std::memcmp(s, "_RESTORE", 8) == 0) CollectRestoreList(s);
  const uint32_t c = FirstCluster(s, g_);
  if (c > g_.clusterLimit - 1) return true;
  const uint8_t attr = s[kAttributes];
  if (IsFolderAttr(attr)) {
    if (!IsDotEntry(s) && folderKind_ != kKindDeletedFolder &&
        NotInAncestry(vol_, state_.CurrentTable(), c, folderIndex_))
      Record(LiveFolderName(scan_.Drives().CodePages(), buf_.data.get(), buf_.size, off),
             kKindFolder, c, s, false, false);
    return true;
  }
  if (attr == kAttrLongName || !insideDeleted_) return true;
  // A live-looking file of a deleted folder is one of its deleted files.
  const uint32_t size = ByteReader(s, kSlotSize).U32(kFileSize);
  liveClusterSum_ += static_cast<double>(size) / g_.bytesPerCluster;
  if (liveClusterSum_ > g_.clusterLimit) {
    GiveUp();
    return false;
  }
  const StartClusterUse use = EntryStartClusterUse(vol_, state_.restore, c, size, s);
  if (use != StartClusterUse::kRefused)
    RecordFile(LiveEntryInDeletedFolderName(scan_.Drives().CodePages(), buf_.data.get(), buf_.size,
                                            off, scan_.Options().longFileNames != 0),
               c, s, use);
  return true;
}

void FolderWalk::DeletedEntry(size_t off) {
  const uint8_t* s = buf_.data.get() + off;
  const uint8_t attr = s[kAttributes];
  if (attr == kAttrLongName) return;
  const uint32_t c = FirstCluster(s, g_);
  const bool longNames = scan_.Options().longFileNames != 0;
  if (attr & (kAttrFolder | kAttrVolumeLabel)) {
    if (IsStartClusterFree(vol_, c, 42) &&
        NotInAncestry(vol_, state_.CurrentTable(), c, folderIndex_)) {
      Record(
          DeletedEntryName(scan_.Drives().CodePages(), buf_.data.get(), buf_.size, off, longNames),
          kKindDeletedFolder, c, s, false, false);
      if (second_ && c < state_.clusterMap.size()) state_.clusterMap[c] = 1;
    }
    return;
  }
  const uint32_t size = ByteReader(s, kSlotSize).U32(kFileSize);
  const StartClusterUse use = EntryStartClusterUse(vol_, state_.restore, c, size, s);
  if (use != StartClusterUse::kRefused)
    RecordFile(
        DeletedEntryName(scan_.Drives().CodePages(), buf_.data.get(), buf_.size, off, longNames), c,
        s, use);
}

void FolderWalk::RecordFile(const std::string& name, uint32_t c, const uint8_t* slot,
                            StartClusterUse use) {
  // A file restored from its copy is in good condition; else its clusters decide.
  const uint32_t size = ByteReader(slot, kSlotSize).U32(kFileSize);
  const bool fair = use != StartClusterUse::kRestoreCopy && ConditionFair(vol_, c, size);
  Record(name, kKindDeletedFile, c, slot, true, fair);
}

void FolderWalk::Record(const std::string& name, int32_t kind, uint32_t c, const uint8_t* slot,
                        bool file, bool fair) {
  ++cursor_;
  ++scan_.foundEntries;
  found_ = true;
  if (file) ++scan_.deletedFilesFound;
  if (!file && !second_) subfolders_.push_back(c);
  FoundEntry e = scan_.blankEntry;
  SetEntryName(e, name.c_str());
  const uint32_t size = ByteReader(slot, kSlotSize).U32(kFileSize);
  if (file) e.conditionFair = fair ? 1 : 0;
  e.kind = kind;
  e.attributes = slot[kAttributes];
  e.depth = depth_ + 1;
  e.startSector = ClusterFirstSector(c, g_);
  e.startCluster = c;
  const ByteReader entry(slot, kSlotSize);
  e.modified = FileTimeFromDosLocal(entry.U16(kWriteDate), entry.U16(kWriteTime));
  e.accessed = FileTimeFromDosLocal(entry.U16(kAccessDate), 0);
  if (file) {
    e.fileSize = size;
    SetSizeText(e);
  }
  const int64_t at = cursor_;
  ChangeTable(state_, [&](WalkTable& t) { t.InsertAt(at, e); });
}

void FolderWalk::GiveUp() {
  ChangeTable(state_, [&](WalkTable& t) {
    for (int64_t i = cursor_; i > folderIndex_; --i) {
      t.RemoveAt(i);
      --scan_.foundEntries;
    }
  });
  cursor_ = folderIndex_;
  found_ = false;
  subfolders_.clear();
}

// The walk reads the subfolders next, one at a time, each as soon as it gets to it: a
// source that decodes what it reads (a compressed image) is told about them all now.
void FolderWalk::AnnounceSubfolders() {
  SectorSource* source = scan_.Source();
  if (source && source->DecodesAhead() && subfolders_.size() > 1 && GeometryUsable(g_))
    for (const uint32_t c : subfolders_)
      source->WillRead(ClusterFirstSector(c, g_) * g_.bytesPerSector, g_.bytesPerCluster);
  subfolders_.clear();
}

void FolderWalk::AfterSlots(uint64_t looked) {
  scan_.entriesScanned += looked;
  IProgressSink& reports = scan_.Reports();
  if (depth_ != 0 && !second_) {
    reports.Post(LineCount{DialogLine::kFirst, scan_.entriesScanned.load()});
    reports.Post(LineCount{DialogLine::kSecond, scan_.deletedFilesFound.load()});
  }
  if (depth_ == 0) {
    const FoundEntry sentinel = RoleEntry(scan_.blankEntry, EntryRole::kFirstScanEnd);
    const int64_t at = cursor_ + 1;
    ChangeTable(state_, [&](WalkTable& t) { t.InsertAt(at, sentinel); });
    const WalkTable& t = state_.CurrentTable();
    const int64_t last =
        std::min<int64_t>(static_cast<int64_t>(scan_.foundEntries), t.Size() - 1);
    int count = 0;
    for (int64_t i = 1; i <= last; ++i)
      if (IsFolderAttr(t.At(i).attributes)) ++count;
    ShowFirstScanProgress(reports, static_cast<uint16_t>(std::max(count, 1)));
  }
  buf_ = FolderBuffer();
}

void FolderWalk::CollectRestoreList(const uint8_t* slot) {
  FolderBuffer restore;
  if (!ReadWholeChain(vol_, FirstCluster(slot, g_), &restore)) return;
  const uint8_t* temp = nullptr;
  for (size_t off = 0; off + kSlotSize <= restore.size; off += kSlotSize) {
    if (std::memcmp(restore.data.get() + off, "TEMP", 4) == 0) {
      temp = restore.data.get() + off;
      break;
    }
  }
  if (!temp) return;
  RestoreList& list = state_.restore;
  list.tempCluster = FirstCluster(temp, g_);
  FolderBuffer files;
  if (!ReadWholeChain(vol_, list.tempCluster, &files)) return;
  for (size_t off = 0; off + kSlotSize <= files.size; off += kSlotSize) {
    const uint8_t* s = files.data.get() + off;
    const uint8_t attr = s[kAttributes];
    if (s[0] == 0 || s[0] == kDeletedMark || (attr & kAttrFolder) || attr == kAttrLongName)
      continue;
    RestoreTempEntry r{};
    std::memcpy(r.entryTail, s + kTail, kTailLength);
    r.startCluster = FirstCluster(s, g_);
    list.entries.push_back(r);
  }
  list.listed = true;
}

void MarkFolderFound(FatScanState& state, int64_t folder) {
  ChangeTable(state, [&](WalkTable& t) {
    FoundEntry& e = t.Mutable(folder);
    e.hasFoundChildren = 1;
    if (e.kind != kKindDeletedFolder) e.kind = kKindFolder;
  });
}

// After the walk of the subfolder record child of folder.
void FinishSubfolder(FatScanState& state, int64_t folder, int64_t child) {
  if (RecordAt(state, child).hasFoundChildren == 1) {
    MarkFolderFound(state, folder);
  } else {
    ChangeTable(state, [&](WalkTable& t) { t.Mutable(child).nothingFoundInside = 1; });
  }
}

}  // namespace

bool IsBadFatDate(uint16_t date) {
  const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F, year = date >> 9;
  return date == 0 || day == 0 || month == 0 || month > 12 || year > 119;
}

bool IsBadFatTime(uint16_t time) {
  const unsigned seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
  return seconds2 * 2 > 60 || minutes > 59 || hours > 23;
}

uint32_t FirstCluster(const uint8_t* entry, const FatGeometry& g) {
  ByteReader r(entry, kSlotSize);
  if (g.IsFat32())
    return ((static_cast<uint32_t>(r.U16(kClusterHigh)) << 16) + r.U16(kClusterLow)) & g.entryMask;
  return r.U16(kClusterLow);
}

uint32_t EntryAnomalies(FatVolume& volume, const uint8_t* entry, bool insideDeletedFolder) {
  const FatGeometry& v = volume.Geometry();
  ByteReader r(entry, kSlotSize);
  uint32_t bits = 0;
  if (IsBadFatDate(r.U16(kWriteDate))) bits |= 1;
  if (IsBadFatTime(r.U16(kWriteTime))) bits |= 2;
  const uint8_t attr = entry[kAttributes];
  if (attr >= 0x40 || ((attr & kAttrFolder) && (attr & kAttrVolumeLabel))) bits |= 8;
  const bool file = !(attr & (kAttrFolder | kAttrVolumeLabel));
  const uint32_t c = FirstCluster(entry, v);
  const uint32_t size = r.U32(kFileSize);
  if ((file && size > 0 && c < 2) || c > v.clusterLimit) bits |= 16;
  if (file && size > static_cast<uint64_t>(v.totalSectors) * v.bytesPerSector) bits |= 32;
  if (!insideDeletedFolder && entry[0] != kDeletedMark && !volume.TableGivenUp()) {
    if (file && size > 0 && IsStartClusterFree(volume, c, size))
      bits |= 64;
    else if (IsFolderAttr(attr) && entry[0] != '.' && volume.Entry(c) == 0)
      bits |= 64;
  }
  for (size_t i = 1; i <= 10; ++i)
    if (entry[i] == 0) {
      bits |= 128;
      break;
    }
  return bits;
}

namespace {

void EnterFolder(FatScanState& state, int64_t i) { state.CurrentTable().EnterFolder(i); }
void LeaveFolder(FatScanState& state) { state.CurrentTable().LeaveFolder(); }

// The walk of one folder and of everything below it, on the state's current table.
FatWalkResult Walk(FatScanState& state, int64_t folderIndex, int depth) {
  const bool second = state.secondScanMode;
  EnterFolder(state, folderIndex);
  const std::optional<FatWalkResult> first = FolderWalk(state, folderIndex, depth).Run();
  if (first != kDescend) {
    LeaveFolder(state);
    return *first;
  }

  // The descent, with an explicit stack instead of one native call per folder
  // level: each frame goes through the records of its folder in table order,
  // walking every subfolder (and all below it) before it moves on.
  struct Frame {
    int64_t folder;
    int depth;
    int64_t next;
    int64_t child;  // the subfolder whose walk is under way, -1 when none
  };
  std::vector<Frame> stack{{folderIndex, depth, folderIndex + 1, -1}};
  IProgressSink& reports = state.Scan().Reports();
  while (!stack.empty()) {
    if (!second && state.Scan().StopRequested()) break;  // the first scan was cancelled
    const size_t top = stack.size() - 1;
    if (stack[top].child >= 0) {
      FinishSubfolder(state, stack[top].folder, stack[top].child);
      stack[top].child = -1;
    }
    bool pushed = false;
    for (;;) {
      const WalkTable& t = state.CurrentTable();
      const Frame f = stack[top];
      // The folder's records end at a shallower one, and the root's at the first
      // scan's end record.
      if (f.next >= t.Size() || t.At(f.next).depth < f.depth + 1 ||
          IsFramingRole(t.At(f.next).role))
        break;
      const int64_t i = stack[top].next++;
      const int32_t recDepth = t.At(i).depth;
      const uint8_t recAttributes = t.At(i).attributes;
      if (recDepth != f.depth + 1) continue;
      if (!IsFolderAttr(recAttributes)) {
        MarkFolderFound(state, f.folder);
        continue;
      }
      if (f.depth == 0 && !second) {
        reports.Post(StepBars{});
      }
      EnterFolder(state, i);
      if (FolderWalk(state, i, f.depth + 1).Run() == kDescend) {
        stack[top].child = i;
        stack.push_back({i, f.depth + 1, i + 1, -1});
        pushed = true;
        break;
      }
      LeaveFolder(state);
      FinishSubfolder(state, f.folder, i);
    }
    if (!pushed) {
      // The records up to where this frame stopped are the subfolder's, all deeper
      // than its siblings: the folder around it would only pass over them.
      if (top > 0) stack[top - 1].next = std::max(stack[top - 1].next, stack[top].next);
      stack.pop_back();
      LeaveFolder(state);
    }
  }
  return second && depth == 1 ? kFolderFound : kDone;
}

// Writes the first scan's records into the scan's table of finds once, leaving out the
// folders in which nothing was found (the scan driver's purge, done here in one
// pass instead of one removal per folder).
void WriteFirstScanRecords(VolumeScan& scan, StagedWalkTable& staged) {
  std::vector<FoundEntry> records = staged.TakeRecords();
  const auto found = static_cast<size_t>(scan.foundEntries);
  size_t kept = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    if (r >= 1 && r <= found && records[r].nothingFoundInside) {
      --scan.foundEntries;
      continue;
    }
    records[kept++] = records[r];
  }
  FoundEntryTable& t = scan.Entries();
  std::lock_guard lock(t.Mutex());
  t.RemoveAll();
  if (!t.SetSize(static_cast<int64_t>(kept))) {
    // Out of memory: keep at least the drive's root record, which the views need.
    if (kept > 0 && t.SetSize(1)) t[0] = records[0];
    return;
  }
  for (size_t r = 0; r < kept; ++r) t[static_cast<int64_t>(r)] = records[r];
}

}  // namespace

FatWalkResult WalkFatFolder(VolumeScan& scan, int64_t folderIndex, int depth) {
  if (!scan.volume) return kDone;
  FatScanState& state = FatState(scan);
  if (folderIndex != 0 || state.secondScanMode || state.staged)
    return Walk(state, folderIndex, depth);

  // The first scan: its records are staged and written to the table at the end.
  state.budget[0] = FolderReadBudget();
  StagedWalkTable staged;
  {
    const FoundEntryTable& t = scan.Entries();
    std::lock_guard lock(t.Mutex());
    for (int64_t i = 0; i < t.GetSize(); ++i) staged.InsertAt(i, t[i]);
  }
  state.staged = &staged;
  const FatWalkResult result = Walk(state, folderIndex, depth);
  state.staged = nullptr;
  WriteFirstScanRecords(scan, staged);
  return result;
}

}  // namespace tvo
