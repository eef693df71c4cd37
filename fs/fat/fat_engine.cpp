// The FAT engine behind the contract: FAT12, FAT16 and FAT32 volumes.
#include "fs/fat/fat_engine.h"

#include <algorithm>
#include <mutex>

#include "fs/fat/fat_analyze.h"
#include "fs/fat/fat_geometry.h"
#include "fs/fat/fat_recover.h"
#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/free_clusters.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

// Removes the folder records in which the walk found nothing.
void PurgeEmptyFolders(VolumeScan& scan) {
  FoundEntryTable& table = scan.Entries();
  // Held across the whole loop, so the index tested by GetAt still names the same record when
  // RemoveAt takes it out.
  std::lock_guard lock(table.Mutex());
  // The index is signed because an empty table gives -1 here, and the loop then never runs.
  int64_t i =
      std::min<int64_t>(static_cast<int64_t>(scan.foundEntries.load()), table.GetSize() - 1);
  // Runs downwards, so a removal cannot shift a record that is still to be tested. Record 0 is
  // never tested and stays whatever its flag says.
  for (; i >= 1; --i) {
    if (table.GetAt(i).nothingFoundInside) {
      table.RemoveAt(i);
      if (scan.foundEntries > 0) --scan.foundEntries;
    }
  }
}

// The bytes of the second scan's cluster map: one per cluster it indexes. A boot
// sector that claims a larger table gets no larger map, one that claims a smaller
// one no smaller; only the clusters on the source are probed.
size_t ClusterMapSize(const FatVolume& volume) {
  const FatGeometry& g = volume.Geometry();
  // Widened before the multiplication: a 32-bit sectorsPerFat times the sector size can pass 32
  // bits.
  const uint64_t tableBytes = static_cast<uint64_t>(g.bytesPerSector) * g.sectorsPerFat;
  // A FAT32 entry takes 4 bytes, hence the division; FAT12 and FAT16 entries take 1.5 and 2 bytes,
  // so there the byte count already exceeds the entry count.
  uint64_t size = g.IsFat32() ? tableBytes / 4 + 42 : tableBytes;
  const uint32_t limit = volume.ClusterLimitOnSource();
  const uint64_t need = static_cast<uint64_t>(limit) + 42;
  size = std::min(size, need);
  // Applied after the cap, so each cluster number below limit has its byte even when the table is
  // too short. A FAT16 table of 10 sectors of 512 bytes gives 5120; with a limit of 6000 the cap
  // of 6042 changes nothing and this line raises the size to 6000.
  size = std::max<uint64_t>(size, limit);
  return static_cast<size_t>(size);
}

// Holds no data of its own, so one const object serves all volumes: what belongs to a volume lies
// in its VolumeInfo and FatGeometry, what belongs to a scan in the FatScanState that NewScan
// makes.
class FatEngine final : public Engine {
 public:
  std::string_view FamilyName() const override { return "FAT"; }
  StartColumn StartColumnKind() const override { return StartColumn::kCluster; }
  bool HasLostFolderScan() const override { return true; }

  // Goes by the system's name for the volume alone; AnalyzeFatBootSector later picks the FAT32 or
  // the FAT12/FAT16 layout by that same name.
  bool Recognises(const VolumeInfo& v, std::span<const uint8_t>) const override {
    return v.osFsName == "FAT32" || v.osFsName == "FAT";
  }
  AnalyzeResult Analyze(VolumeInfo& v, SectorSource&,
                        std::span<const uint8_t> sector0) const override {
    return AnalyzeBytes(v, sector0);
  }
  AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const override {
    const AnalyzeResult r =
        AnalyzeFatBootSector(v, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A boot sector that names no FAT type ("unknown", "FAT") is not scanned.
    if (r == AnalyzeResult::kAnalyzed && FatGeometryOf(v).Decided()) v.engine = this;
    // A FAT32 layout with usable geometry but another type label still returns kAnalyzed; v.engine
    // is then left as it was.
    return r;
  }
  // Compares the total sector count with the one the analysis kept, so it must pick the field the
  // same way as TakeFat32Fields and TakeFat16Fields do.
  bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    const ByteReader boot(sector0.data(), sector0.size());
    const uint32_t expected = FatGeometryOf(v).totalSectors;
    if (v.osFsName == "FAT32") return boot.U32(32) == expected;
    uint32_t total = boot.U16(19);
    // A zero 16-bit count refers to the 32-bit field: 70000 sectors do not fit 16 bits, so offset
    // 19 holds 0 and offset 32 holds 70000.
    if (total == 0) total = boot.U32(32);
    return total == expected;
  }
  std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const override {
    const FatGeometry& g = FatGeometryOf(v);
    // The names and the order are those of the `analyze` output that scripts read.
#define TVO_ARRAY(s, f) TextField(#f, FieldText(s.f, sizeof s.f))
// The member's own name becomes the printed key, so renaming a field in FatGeometry or VolumeInfo
// changes the output.
#define TVO_NUMBER(s, f) NumberField(#f, s.f)
    return {
        TVO_ARRAY(g, oemName),
        TVO_NUMBER(g, biosDriveNumber),
        TVO_NUMBER(g, bootReserved),
        TVO_NUMBER(g, extBootSignature),
        TVO_NUMBER(v, volumeId),
        TVO_ARRAY(v, volumeLabel),
        TVO_ARRAY(g, fsTypeLabel),
        TVO_NUMBER(v, bytesPerSector),
        TVO_NUMBER(v, sectorsPerCluster),
        TVO_NUMBER(g, reservedSectors),
        TVO_NUMBER(g, fatCount),
        TVO_NUMBER(g, rootEntryCount),
        TVO_NUMBER(g, totalSectors),
        TVO_NUMBER(g, mediaDescriptor),
        TVO_NUMBER(g, sectorsPerFat),
        TVO_NUMBER(g, sectorsPerTrack),
        TVO_NUMBER(g, headCount),
        TVO_NUMBER(g, hiddenSectors),
        TVO_NUMBER(g, extFlags),
        TVO_NUMBER(g, fsVersion),
        TVO_NUMBER(g, rootCluster),
        TVO_NUMBER(g, fsInfoSector),
        TVO_NUMBER(g, backupBootSector),
        TVO_NUMBER(g, activeFat),
        BoolField("fatMirrored", g.fatMirrored),
        TVO_NUMBER(g, activeFatSector),
        TVO_NUMBER(g, firstFatSector),
        TVO_NUMBER(g, firstDataSector),
        TVO_NUMBER(g, rootDirSector),
        TVO_NUMBER(g, rootDirSectors),
        TVO_NUMBER(v, bytesPerCluster),
        TVO_NUMBER(g, clusterLimit),
        TVO_NUMBER(g, entryMask),
        TVO_NUMBER(g, badClusterMark),
        TVO_NUMBER(g, minCluster),
        TVO_NUMBER(g, maxCluster),
        TVO_NUMBER(g, endOfChainMin),
    };
#undef TVO_ARRAY
#undef TVO_NUMBER
  }

  std::unique_ptr<EngineScan> NewScan(VolumeScan& scan) const override {
    return std::make_unique<FatScanState>(scan);
  }

  Condition ConditionOf(const FoundEntry& e) const override {
    return e.conditionFair == 0 ? Condition::kGood : Condition::kFair;
  }
  uint64_t StartOf(const FoundEntry& e) const override { return e.startCluster; }
};

}  // namespace

const Engine& FatFileSystem() {
  // Built on the first call and kept until the program ends, so the pointer that AnalyzeBytes
  // stores in v.engine stays valid.
  static const FatEngine engine;
  return engine;
}

FirstScanResult FatScanState::RunFirstScan() {
  const VolumeInfo& v = *scan_.volume;
  // Comes first, so a failed load returns before the result table is begun or any status is
  // posted.
  if (!LoadTable()) return FirstScanResult::kUnreadable;
  BeginFirstScanTable(scan_);
  scan_.Reports().Post(
      StatusText{TextId::kFirstScanRunning, v.driveLetter, FatFileSystem().FamilyName()});
  // PrepareLostFolderScan sets this flag on the same object, so it is cleared before the walk.
  secondScanMode = false;
  WalkFatFolder(scan_, 0, 0);
  scan_.Reports().Post(CloseProgressDialog{});
  // Has to follow the walk, which decides nothingFoundInside, and precedes the done message so
  // that the message finds the table already purged.
  PurgeEmptyFolders(scan_);
  scan_.Reports().Post(StatusText{TextId::kFirstScanDone, v.driveLetter});
  scan_.source.reset();
  // The FAT12/FAT16 table copy is loaded for each scan and given back after it.
  volume_.ReleaseTable();
  return FirstScanResult::kScanned;
}

bool FatScanState::PrepareLostFolderScan() {
  if (!LoadTable()) return false;
  secondScanMode = true;
  std::lock_guard lock(scan_.Entries().Mutex());
  // Sizes and zeroes the map before MarkFoundFolders runs, which also drops any marks of an
  // earlier run.
  clusterMap.assign(ClusterMapSize(volume_), 0);
  MarkFoundFolders(*this, scan_.foundEntries);
  return true;
}

void FatScanState::RunLostFolderScan() { RunSecondScan(*this); }

ScanReadStats FatScanState::LostFolderScanReads() const {
  return {secondScanReads.bytesRead, secondScanReads.requests, secondScanReads.holeBytes};
}

ClusterSpace FatScanState::Clusters() const {
  const FatGeometry& g = Geometry();
  // Cluster 2 is the first data cluster, and the last value is the byte offset where it begins.
  // The product is taken in 64 bits: sector 10,000,000 at 512 bytes lies at 5,120,000,000, past
  // the 32-bit range.
  return {2, volume_.ProbeLimit(), g.bytesPerCluster,
          static_cast<uint64_t>(g.firstDataSector) * g.bytesPerSector};
}

// A false return ends the callers' walk: FreeClusterCursor then reports nothing free from there
// on, and CountFreeClusters returns what it has counted so far.
bool FatScanState::FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) {
  // Between the scans the FAT12/FAT16 copy is given back: read it again.
  if (!volume_.TableLoaded() && !volume_.LoadTable(Geometry().activeFat)) return false;
  return FreeClusterExtents(volume_, from, maxExtents, out);
}

std::unique_ptr<FindData> FatScanState::OpenData(const FoundEntry& e, RecoverBase* refused) {
  return OpenFatData(volume_, restore, e, refused);
}

}  // namespace tvo
