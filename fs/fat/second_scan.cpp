#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/fat_table.h"
#include "fs/fat/free_clusters.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

// The number of cluster-map bytes the scan may use: what was allocated, never past
// clusterLimit.
size_t MapBytes(const FatScanState& state) {
  return std::min<size_t>(state.clusterMap.size(), state.Geometry().clusterLimit);
}

// The table entries that are 0 among the first ProbeLimit - 1 of them: the range of
// the scan's progress. A FAT32 table sector that cannot be read counts whole as
// free and is read again, each failure counted, until the read-error rule gives up.
uint32_t CountFreeFat32(FatVolume& volume) {
  const FatGeometry& g = volume.Geometry();
  uint32_t count = 0;
  const uint32_t bps = g.bytesPerSector;
  if (bps < 4) return 0;
  const uint64_t sectors = volume.ProbeLimit() * 4 / bps;
  std::vector<uint8_t> sector(bps);
  for (uint64_t s = 0; s < sectors && volume.ReadErrors() <= FatVolume::kReadErrorLimit;) {
    if (!volume.ReadTableSector(static_cast<uint32_t>(s), sector.data())) {
      volume.CountReadError();
      count += bps / 4;
      continue;
    }
    ByteReader r(sector.data(), bps);
    for (uint32_t off = 0; off + 4 <= bps; off += 4)
      if ((r.U32(off) & 0x0FFFFFFF) == 0) ++count;
    ++s;
  }
  const uint64_t firstAfter = sectors * bps / 4;
  FatEntryReader entries(volume);
  for (uint64_t c = firstAfter; c + 2 <= volume.ProbeLimit(); ++c)
    if (entries.Get(static_cast<uint32_t>(c)) == 0) ++count;
  return count;
}

uint32_t CountFreeClusters(FatVolume& volume) {
  if (volume.Geometry().IsFat32()) return CountFreeFat32(volume);
  uint32_t count = 0;
  FatEntryReader entries(volume);
  const uint64_t limit = volume.ProbeLimit();
  for (uint64_t c = 0; c + 2 <= limit; ++c)
    if (entries.Get(static_cast<uint32_t>(c)) == 0) ++count;
  return count;
}

// A cluster the scan will probe, as far as can be told without reading errors into
// the table: a free one that no found folder has marked.
bool WillProbe(const FatScanState& state, FatFreeClusterCursor& free, uint32_t c) {
  if (c < MapBytes(state) && state.clusterMap[c] == 1) return false;
  return free.IsFree(c);
}

// The head reader for the probes of this scan, or null when the clusters are read
// whole (by choice, or on a geometry the heads cannot be cut from).
std::unique_ptr<ClusterHeadReader> MakeProbeHeads(FatScanState& state, SectorSource* source) {
  const FatGeometry& g = state.Geometry();
  if (state.Scan().Options().probeReading != ProbeReading::kHeadFirst || !GeometryUsable(g) ||
      !source)
    return nullptr;
  const uint32_t head = ProbeHeadBytes(g.bytesPerSector, g.bytesPerCluster);
  if (head < 32 || g.bytesPerCluster != g.bytesPerSector * g.sectorsPerCluster ||
      g.firstDataSector > UINT64_MAX / g.bytesPerSector)
    return nullptr;
  ClusterLayout layout;
  layout.firstClusterOffset = static_cast<uint64_t>(g.firstDataSector) * g.bytesPerSector;
  layout.firstCluster = 2;
  layout.clusterBytes = g.bytesPerCluster;
  layout.headBytes = head;
  layout.endCluster =
      static_cast<uint32_t>(std::min<uint64_t>(state.Volume().ProbeLimit(), UINT32_MAX));
  auto willProbe = [&state, free = std::make_shared<FatFreeClusterCursor>(state)](uint32_t c) {
    return WillProbe(state, *free, c);
  };
  return std::make_unique<ClusterHeadReader>(source, layout, willProbe);
}

// Advice to the source about the heads that the scan will read after the batch that the
// head reader holds. The reader announces each batch only when it fetches it, so a
// source that decodes what it reads (a compressed image) would sit idle while a batch
// is walked; told a stretch ahead, it decodes the next one meanwhile. The advice
// covers the free clusters up to kLeadBytes of the volume past the loop (beyond the
// batch, which holds at most 1024 heads), given in strides of half of that; each
// cluster is looked at once.
class ProbeAdvice {
 public:
  ProbeAdvice(SectorSource* source, FatScanState& state, uint64_t limit)
      : source_(source),
        state_(state),
        g_(state.Geometry()),
        free_(state),
        limit_(limit),
        head_(ProbeHeadBytes(g_.bytesPerSector, g_.bytesPerCluster)),
        lead_(std::max<uint64_t>(2, kLeadBytes / std::max<uint32_t>(1, g_.bytesPerCluster))) {}

  // The loop has come to free cluster c.
  void Reached(uint32_t c) {
    if (!source_ || cursor_ > c + lead_ / 2) return;
    cursor_ = std::max<uint64_t>(cursor_, c + 1);  // what the loop reached needs no advice
    const uint64_t end = std::min(limit_, c + lead_);
    for (; cursor_ < end; ++cursor_) {
      const auto k = static_cast<uint32_t>(cursor_);
      if (!WillProbe(state_, free_, k)) continue;
      const uint64_t off = ClusterFirstSector(k, g_) * g_.bytesPerSector;
      if (runLength_ > 0 && off - (runFrom_ + runLength_) < ClusterHeadReader::kJoinGap &&
          off + head_ - runFrom_ <= ClusterHeadReader::kMaxRequestBytes) {
        runLength_ = off + head_ - runFrom_;
        continue;
      }
      Flush();
      runFrom_ = off;
      runLength_ = head_;
    }
    Flush();
  }

 private:
  static constexpr uint64_t kLeadBytes = uint64_t(24) << 20;

  void Flush() {
    if (runLength_ > 0) source_->WillRead(runFrom_, runLength_);
    runLength_ = 0;
  }

  SectorSource* source_;
  FatScanState& state_;
  const FatGeometry& g_;
  FatFreeClusterCursor free_;
  uint64_t limit_;
  uint64_t head_;
  uint64_t lead_;        // clusters past the loop that the advice covers
  uint64_t cursor_ = 2;  // the next cluster to look at for advice
  uint64_t runFrom_ = 0, runLength_ = 0;
};

// True when the walk of the candidate at free cluster c would read nothing but its
// head and reject it there: the head cannot be read, or its first slot is the end
// mark, which no folder starts with (FolderWalk::TestFolder). Such a walk records
// nothing and leaves the table as it found it but for the candidate's own record,
// which the next candidate overwrites; most free clusters of a volume are of this
// kind, and the scan takes them off the walk. The conditions are those under which
// the walk comes to the head at all.
bool HeadRejectsCandidate(ClusterHeadReader* heads, uint32_t c, const FatGeometry& g) {
  if (!heads || g.clusterLimit == 0 || c > g.clusterLimit - 1 || c < g.minCluster ||
      c > g.maxCluster)
    return false;
  const uint8_t* head = heads->Head(c);
  return head == nullptr || head[0] == 0;
}

}  // namespace

void MarkFoundFolders(FatScanState& state, uint64_t entryCount) {
  // The map has a byte for every cluster number the scan probes.
  const size_t wanted = state.Volume().ProbeLimit();
  if (state.clusterMap.size() < wanted) state.clusterMap.resize(wanted, 0);
  const size_t n = MapBytes(state);
  std::fill(state.clusterMap.begin(), state.clusterMap.begin() + static_cast<int64_t>(n), 0);
  // Runs before the second-scan thread exists; the caller may hold the table's lock.
  const FoundEntryTable& t = state.Scan().Entries();
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(entryCount), t.GetSize() - 1);
  for (int64_t i = 1; i <= last; ++i) {
    if (t[i].kind != kKindDeletedFolder) continue;
    const uint64_t c = t[i].startCluster;
    if (c < n) state.clusterMap[c] = 1;
  }
}

void RunSecondScan(FatScanState& state) {
  VolumeScan& scan = state.Scan();
  if (!scan.lostFolderScanPrepared) return;
  FatVolume& volume = state.Volume();
  const FatGeometry& g = state.Geometry();
  BeginSecondScan(scan);
  state.budget[1] = FolderReadBudget();
  state.secondScanReads = ClusterReadStats{};

  SecondScanProgress progress;
  if (!StartSecondScanProgress(scan, CountFreeClusters(volume), &progress)) return;
  FatWalkResult previous = FatWalkResult::kDone;
  const uint64_t limit = volume.ProbeLimit();
  // The scan's own reference to the source: the recover command lends the scan
  // another handle while the scan is paused.
  const std::shared_ptr<SectorSource> source = scan.source;
  const std::unique_ptr<ClusterHeadReader> heads = MakeProbeHeads(state, source.get());
  state.probeHeads = heads.get();
  // The last candidate that HeadRejectsCandidate took off the walk, while no later one
  // has been placed: its record is written when the scan ends.
  uint32_t unplaced = 0;
  // The free clusters come from the table's free extents. Where a lookup of the
  // extents' batch failed, each free cluster reached is looked up once more, which
  // counts the read error of an entry that cannot be read, as a lookup of every
  // cluster would. Cluster 1 is no data cluster, but its entry is looked at first.
  FatFreeClusterCursor free(state);
  FatEntryReader entries(volume);
  ProbeAdvice advice(heads && source->DecodesAhead() ? source.get() : nullptr, state, limit);
  for (uint64_t next = 1; next < limit && !scan.StopRequested();) {
    if (next >= 2) {
      const uint64_t c = free.NextFree(next);
      if (c != next) {
        // The clusters in use up to c are passed: the last of them is shown.
        ShowSecondScanCluster(scan, static_cast<uint32_t>(c - 1));
        next = c;
        if (next >= limit || scan.StopRequested()) break;
      }
    }
    const auto c = static_cast<uint32_t>(next++);
    ShowSecondScanCluster(scan, c);
    const bool lookUp = c < 2 || free.BatchSawFailedLookup();
    if ((lookUp && entries.Get(c) != 0) || (c < MapBytes(state) && state.clusterMap[c] == 1))
      continue;
    advice.Reached(c);
    StepSecondScanProgress(scan, progress);
    if (previous != FatWalkResult::kFolderFound && HeadRejectsCandidate(heads.get(), c, g)) {
      unplaced = c;
      continue;
    }
    unplaced = 0;

    const FoundEntry candidate = LostFolderCandidate(scan, c, ClusterFirstSector(c, g));
    const int64_t at =
        PlaceLostFolderCandidate(scan, candidate, previous == FatWalkResult::kFolderFound);
    previous = WalkFatFolder(scan, at, 1);
    if (previous == FatWalkResult::kFolderFound) {
      scan.NoteLostFolderFound();
      const std::string name = std::to_string(c);
      ChangeSecondScanTable(scan, [&](FoundEntryTable& t) {
        SetEntryName(t[at], name.c_str());
        t[at].role = EntryRole::kFound;
      });
      scan.LostFolderEvents().Post(TreeUpdate{});
      ++scan.foundEntries;
    }
    if (scan.StopRequested()) break;
  }
  // The table ends as after that candidate's walk: its record in the candidate's place.
  if (unplaced != 0)
    PlaceLostFolderCandidate(
        scan, LostFolderCandidate(scan, unplaced, ClusterFirstSector(unplaced, g)), false);
  state.probeHeads = nullptr;
  if (heads) {
    ClusterReadStats& total = state.secondScanReads;
    total.bytesRead += heads->Stats().bytesRead;
    total.requests += heads->Stats().requests;
    total.holeBytes += heads->Stats().holeBytes;
  }
  EndSecondScan(scan);
}

}  // namespace tvo
