#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs/fat/fat_io.h"
#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/fat_table.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

// One more than the highest cluster the scan looks at: clusterLimit, except on a
// boot sector that claims more clusters than the table's entries can number (a
// FAT16 volume of four billion clusters), whose clusters beyond the mask no table
// entry can describe.
//
// Nor past the end of the source: a boot sector may claim far more sectors than
// the device or image holds (a FAT32 volume of four billion sectors on a 4 MiB
// image), and clusters past its end can neither be read nor hold anything.
uint64_t ProbeLimit(const VolumeScan& scan, const VolumeInfo& v) {
  return std::min<uint64_t>(ClusterLimitOnSource(scan, v), static_cast<uint64_t>(v.entryMask) + 1);
}

// The number of cluster-map bytes the scan may use: what was allocated, never past
// clusterLimit.
size_t MapBytes(const VolumeScan& scan, const VolumeInfo& v) {
  return std::min<size_t>(scan.m_clusterMap.size(), v.clusterLimit);
}

uint32_t CountFreeFat32(VolumeScan& scan, const VolumeInfo& v) {
  uint32_t count = 0;
  const uint32_t bps = v.bytesPerSector;
  if (bps < 4) return 0;
  const uint64_t sectors = ProbeLimit(scan, v) * 4 / bps;
  std::vector<uint8_t> sector(bps);
  for (uint64_t s = 0; s < sectors && scan.m_nReadErrors <= 3;) {
    if (!ReadFatTableSector(scan, static_cast<uint32_t>(s), v, sector.data())) {
      // A failed read counts the whole sector as free and tries it again.
      ++scan.m_nReadErrors;
      count += bps / 4;
      continue;
    }
    ByteReader r(sector.data(), bps);
    for (uint32_t off = 0; off + 4 <= bps; off += 4)
      if ((r.U32(off) & 0x0FFFFFFF) == 0) ++count;
    ++s;
  }
  const uint64_t firstAfter = sectors * bps / 4;
  FatEntryReader entries(scan, v);
  for (uint64_t c = firstAfter; c + 2 <= ProbeLimit(scan, v); ++c)
    if (entries.Get(static_cast<uint32_t>(c)) == 0) ++count;
  return count;
}

uint32_t CountFreeClusters(VolumeScan& scan, const VolumeInfo& v) {
  if (v.fsName == "FAT32") return CountFreeFat32(scan, v);
  uint32_t count = 0;
  FatEntryReader entries(scan, v);
  const uint64_t limit = ProbeLimit(scan, v);
  for (uint64_t c = 0; c + 2 <= limit; ++c)
    if (entries.Get(static_cast<uint32_t>(c)) == 0) ++count;
  return count;
}

// A cluster the scan will probe, as far as can be told without reading errors into
// the table: a free one that no found folder has marked.
bool WillProbe(VolumeScan& scan, const VolumeInfo& v, FatEntryReader& entries, uint32_t c) {
  if (c < MapBytes(scan, v) && scan.m_clusterMap[c] == 1) return false;
  uint32_t value = 0;
  return !(entries.Peek(c, &value) && value != 0);
}

// The head reader for the probes of this scan, or null when the clusters are read
// whole (by choice, or on a geometry the heads cannot be cut from).
std::unique_ptr<ClusterHeadReader> MakeProbeHeads(VolumeScan& scan, const VolumeInfo& v,
                                                  SectorSource* source) {
  if (scan.Options().probeReading != ProbeReading::kHeadFirst || !GeometryUsable(v) || !source)
    return nullptr;
  const uint32_t head = ProbeHeadBytes(v);
  if (head < 32 || v.bytesPerCluster != v.bytesPerSector * v.sectorsPerCluster ||
      v.firstDataSector > UINT64_MAX / v.bytesPerSector)
    return nullptr;
  ClusterLayout layout;
  layout.firstClusterOffset = static_cast<uint64_t>(v.firstDataSector) * v.bytesPerSector;
  layout.firstCluster = 2;
  layout.clusterBytes = v.bytesPerCluster;
  layout.headBytes = head;
  layout.endCluster = static_cast<uint32_t>(std::min<uint64_t>(ProbeLimit(scan, v), UINT32_MAX));
  auto willProbe = [&scan, &v, entries = std::make_shared<FatEntryReader>(scan, v)](uint32_t c) {
    return WillProbe(scan, v, *entries, c);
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
  ProbeAdvice(SectorSource* source, const VolumeInfo& v, uint64_t limit, VolumeScan& scan)
      : source_(source),
        v_(v),
        scan_(scan),
        entries_(scan, v),
        limit_(limit),
        head_(ProbeHeadBytes(v)),
        lead_(std::max<uint64_t>(2, kLeadBytes / std::max<uint32_t>(1, v.bytesPerCluster))) {}

  // The loop has come to free cluster c.
  void Reached(uint32_t c) {
    if (!source_ || cursor_ > c + lead_ / 2) return;
    cursor_ = std::max<uint64_t>(cursor_, c + 1);  // what the loop reached needs no advice
    const uint64_t end = std::min(limit_, c + lead_);
    for (; cursor_ < end; ++cursor_) {
      const auto k = static_cast<uint32_t>(cursor_);
      if (!WillProbe(scan_, v_, entries_, k)) continue;
      const uint64_t off = ClusterFirstSector(k, v_) * v_.bytesPerSector;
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
  const VolumeInfo& v_;
  VolumeScan& scan_;
  FatEntryReader entries_;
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
bool HeadRejectsCandidate(ClusterHeadReader* heads, uint32_t c, const VolumeInfo& v) {
  if (!heads || v.clusterLimit == 0 || c > v.clusterLimit - 1 || c < v.minCluster ||
      c > v.maxCluster)
    return false;
  const uint8_t* head = heads->Head(c);
  return head == nullptr || head[0] == 0;
}

}  // namespace


void MarkFoundFolders(VolumeScan& scan, uint64_t entryCount, const VolumeInfo& v) {
  // The map has a byte for every cluster number the scan probes.
  const size_t wanted = ProbeLimit(scan, v);
  if (scan.m_clusterMap.size() < wanted) scan.m_clusterMap.resize(wanted, 0);
  const size_t n = MapBytes(scan, v);
  std::fill(scan.m_clusterMap.begin(), scan.m_clusterMap.begin() + static_cast<int64_t>(n), 0);
  // Runs before the second-scan thread exists; the caller may hold the table's lock.
  const FoundEntryTable& t = scan.Entries();
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(entryCount), t.GetSize() - 1);
  for (int64_t i = 1; i <= last; ++i) {
    if (t[i].kind != kKindDeletedFolder) continue;
    const uint64_t c = t[i].startCluster;
    if (c < n) scan.m_clusterMap[c] = 1;
  }
}

void RunSecondScan(VolumeScan& scan, VolumeInfo& v) {
  if (!scan.m_bSecondScanPrepared) return;
  BeginSecondScan(scan);
  ResetSecondScanReadBudget(scan);
  SecondScanReads(scan) = ClusterReadStats{};

  SecondScanProgress progress;
  if (!StartSecondScanProgress(scan, CountFreeClusters(scan, v), &progress)) return;
  FatWalkResult previous = FatWalkResult::kDone;
  const uint64_t limit = ProbeLimit(scan, v);
  // The scan's own reference to the source: the recover command lends the scan
  // another handle while the scan is paused.
  const std::shared_ptr<SectorSource> source = scan.source;
  const std::unique_ptr<ClusterHeadReader> heads = MakeProbeHeads(scan, v, source.get());
  FatScanState& state = FatState(scan);
  state.probeHeads = heads.get();
  // The last candidate that HeadRejectsCandidate took off the walk, while no later one
  // has been placed: its record is written when the scan ends.
  uint32_t unplaced = 0;
  FatEntryReader entries(scan, v);
  ProbeAdvice advice(heads && source->DecodesAhead() ? source.get() : nullptr, v, limit, scan);
  for (uint32_t c = 1; c < limit && !scan.StopRequested(); ++c) {
    ShowSecondScanCluster(scan, c);
    if (entries.Get(c) != 0 || (c < MapBytes(scan, v) && scan.m_clusterMap[c] == 1)) continue;
    advice.Reached(c);
    StepSecondScanProgress(scan, progress);
    if (previous != FatWalkResult::kFolderFound && HeadRejectsCandidate(heads.get(), c, v)) {
      unplaced = c;
      continue;
    }
    unplaced = 0;

    const FoundEntry candidate = LostFolderCandidate(scan, c, ClusterFirstSector(c, v));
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
      ++scan.m_nFoundEntries;
    }
    if (scan.StopRequested()) break;
  }
  // The table ends as after that candidate's walk: its record in the candidate's place.
  if (unplaced != 0)
    PlaceLostFolderCandidate(
        scan, LostFolderCandidate(scan, unplaced, ClusterFirstSector(unplaced, v)), false);
  state.probeHeads = nullptr;
  if (heads) {
    ClusterReadStats& total = SecondScanReads(scan);
    total.bytesRead += heads->Stats().bytesRead;
    total.requests += heads->Stats().requests;
    total.holeBytes += heads->Stats().holeBytes;
  }
  EndSecondScan(scan);
}

}  // namespace tvo
