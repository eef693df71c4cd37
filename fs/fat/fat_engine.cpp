// The FAT engine behind the contract: FAT12, FAT16 and FAT32 volumes.
#include "fs/fat/fat_engine.h"

#include <algorithm>
#include <mutex>

#include "fs/fat/fat_analyze.h"
#include "fs/fat/fat_io.h"
#include "fs/fat/fat_recover.h"
#include "fs/fat/fat_scan.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/fat_table.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

bool IsFat1216(const VolumeInfo& v) { return v.fsName == "FAT16" || v.fsName == "FAT12"; }

// The FAT12/FAT16 table copy is loaded for each scan and given back after it.
void ReleaseFatCopy(VolumeScan& scan, const VolumeInfo& v) {
  if (IsFat1216(v)) scan.m_pFatCopy.reset();
}

bool LoadTable(VolumeScan& scan, const VolumeInfo& v) {
  if (AllocateFatCopy(scan, v) && LoadFatCopy(scan, v.activeFat, v)) return true;
  ReleaseFatCopy(scan, v);
  return false;
}

// Removes the folder records in which the walk found nothing.
void PurgeEmptyFolders(VolumeScan& scan) {
  FoundEntryTable& table = scan.Entries();
  std::lock_guard lock(table.Mutex());
  int64_t i =
      std::min<int64_t>(static_cast<int64_t>(scan.m_nFoundEntries.load()), table.GetSize() - 1);
  for (; i >= 1; --i) {
    if (table.GetAt(i).nothingFoundInside) {
      table.RemoveAt(i);
      if (scan.m_nFoundEntries > 0) --scan.m_nFoundEntries;
    }
  }
}

// The bytes of the second scan's cluster map: one per cluster it indexes. A boot
// sector that claims a larger table gets no larger map, one that claims a smaller
// one no smaller; only the clusters on the source are probed.
size_t ClusterMapSize(const VolumeScan& scan, const VolumeInfo& v) {
  const uint64_t tableBytes = static_cast<uint64_t>(v.bytesPerSector) * v.sectorsPerFat;
  uint64_t size = v.fsName == "FAT32" ? tableBytes / 4 + 42 : tableBytes;
  const uint32_t limit = ClusterLimitOnSource(scan, v);
  const uint64_t need = static_cast<uint64_t>(limit) + 42;
  size = std::min(size, need);
  size = std::max<uint64_t>(size, limit);
  return static_cast<size_t>(size);
}

// The data of a deleted FAT file: the chain of its copy in the system-restore TEMP
// folder, or the free clusters from its start cluster on.
class FatFindData final : public FindData {
 public:
  FatFindData(VolumeScan& scan, const FoundEntry& e, bool restoreCopy)
      : scan_(scan), e_(e), restoreCopy_(restoreCopy) {}
  uint64_t Size() const override { return static_cast<uint32_t>(e_.fileSize); }
  Stretch StretchAt(uint64_t) override { return {}; }
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  RecoverBase Stop() const override { return stop_; }
  std::optional<RecoverBase> CopyTo(int fd) override {
    const VolumeInfo& v = *scan_.m_pVolume;
    stop_ = restoreCopy_ ? CopyRestoreChain(scan_, e_, v, fd) : CopyFreeClusters(scan_, e_, v, fd);
    return stop_;
  }

 private:
  VolumeScan& scan_;
  FoundEntry e_;
  bool restoreCopy_;
  RecoverBase stop_ = RecoverBase::kRecovered;
};

class FatEngine final : public Engine {
 public:
  std::string_view FamilyName() const override { return "FAT"; }
  StartColumn StartColumnKind() const override { return StartColumn::kCluster; }
  bool HasLostFolderScan() const override { return true; }

  bool Recognises(const VolumeInfo& v, std::span<const uint8_t>) const override {
    return v.osFsName == "FAT32" || v.osFsName == "FAT";
  }
  AnalyzeResult Analyze(VolumeInfo& v, SectorSource&, std::span<const uint8_t> sector0) const override {
    return AnalyzeBytes(v, sector0);
  }
  AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const override {
    const AnalyzeResult r =
        AnalyzeFatBootSector(v, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A boot sector that names no FAT type ("unknown", "FAT") is not scanned.
    if (r == AnalyzeResult::kAnalyzed && IsFatName(v.fsName)) v.engine = this;
    return r;
  }
  bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    const ByteReader boot(sector0.data(), sector0.size());
    if (v.osFsName == "FAT32") return boot.U32(32) == v.totalSectors;
    uint32_t total = boot.U16(19);
    if (total == 0) total = boot.U32(32);
    return total == v.totalSectors;
  }
  std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const override {
#define TVO_ARRAY(f) TextField(#f, FieldText(v.f, sizeof v.f))
#define TVO_NUMBER(f) NumberField(#f, v.f)
    return {
        TVO_ARRAY(oemName),          TVO_NUMBER(biosDriveNumber),   TVO_NUMBER(bootReserved),
        TVO_NUMBER(extBootSignature), TVO_NUMBER(volumeId),         TVO_ARRAY(volumeLabel),
        TVO_ARRAY(fsTypeLabel),      TVO_NUMBER(bytesPerSector),    TVO_NUMBER(sectorsPerCluster),
        TVO_NUMBER(reservedSectors), TVO_NUMBER(fatCount),          TVO_NUMBER(rootEntryCount),
        TVO_NUMBER(totalSectors),    TVO_NUMBER(mediaDescriptor),   TVO_NUMBER(sectorsPerFat),
        TVO_NUMBER(sectorsPerTrack), TVO_NUMBER(headCount),         TVO_NUMBER(hiddenSectors),
        TVO_NUMBER(extFlags),        TVO_NUMBER(fsVersion),         TVO_NUMBER(rootCluster),
        TVO_NUMBER(fsInfoSector),    TVO_NUMBER(backupBootSector),  TVO_NUMBER(activeFat),
        BoolField("fatMirrored", v.fatMirrored),                    TVO_NUMBER(activeFatSector),
        TVO_NUMBER(firstFatSector),  TVO_NUMBER(firstDataSector),   TVO_NUMBER(rootDirSector),
        TVO_NUMBER(rootDirSectors),  TVO_NUMBER(bytesPerCluster),   TVO_NUMBER(clusterLimit),
        TVO_NUMBER(entryMask),       TVO_NUMBER(badClusterMark),    TVO_NUMBER(minCluster),
        TVO_NUMBER(maxCluster),      TVO_NUMBER(endOfChainMin),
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
  static const FatEngine engine;
  return engine;
}

FirstScanResult FatScanState::RunFirstScan() {
  const VolumeInfo& v = *scan_.m_pVolume;
  if (!LoadTable(scan_, v)) return FirstScanResult::kUnreadable;
  BeginFirstScanTable(scan_);
  scan_.Reports().Post(
      StatusText{TextId::kFirstScanRunning, v.driveLetter, FatFileSystem().FamilyName()});
  scan_.m_bSecondScanMode = 0;
  WalkFatFolder(scan_, 0, 0);
  scan_.Reports().Post(CloseProgressDialog{});
  PurgeEmptyFolders(scan_);
  scan_.Reports().Post(StatusText{TextId::kFirstScanDone, v.driveLetter});
  scan_.source.reset();
  ReleaseFatCopy(scan_, v);
  return FirstScanResult::kScanned;
}

bool FatScanState::PrepareLostFolderScan() {
  const VolumeInfo& v = *scan_.m_pVolume;
  if (!LoadTable(scan_, v)) return false;
  scan_.m_bSecondScanMode = 1;
  std::lock_guard lock(scan_.Entries().Mutex());
  scan_.m_clusterMap.assign(ClusterMapSize(scan_, v), 0);
  MarkFoundFolders(scan_, scan_.m_nFoundEntries, v);
  return true;
}

void FatScanState::RunLostFolderScan() { RunSecondScan(scan_, *scan_.m_pVolume); }

ScanReadStats FatScanState::LostFolderScanReads() const {
  return {secondScanReads.bytesRead, secondScanReads.requests, secondScanReads.holeBytes};
}

ClusterSpace FatScanState::Clusters() const {
  const VolumeInfo& v = *scan_.m_pVolume;
  return {2, ClusterLimitOnSource(scan_, v), v.bytesPerCluster,
          static_cast<uint64_t>(v.firstDataSector) * v.bytesPerSector};
}

bool FatScanState::FreeExtents(uint64_t from, size_t maxExtents,
                               std::vector<ClusterExtent>* out) {
  const VolumeInfo& v = *scan_.m_pVolume;
  const uint64_t end = ClusterLimitOnSource(scan_, v);
  FatEntryReader entries(scan_, v);
  size_t added = 0;
  for (uint64_t c = std::max<uint64_t>(from, 2); c < end && added < maxExtents; ++c) {
    uint32_t value = 0;
    if (!entries.Peek(static_cast<uint32_t>(c), &value) || value != 0) continue;
    if (added > 0 && out->back().first + out->back().count == c) {
      ++out->back().count;
      continue;
    }
    out->push_back({c, 1});
    ++added;
  }
  return added > 0;
}

std::unique_ptr<FindData> FatScanState::OpenData(const FoundEntry& e, RecoverBase* refused) {
  bool restoreCopy = false;
  if (const auto r = PrepareFatRecovery(scan_, e, *scan_.m_pVolume, &restoreCopy)) {
    *refused = *r;
    return nullptr;
  }
  return std::make_unique<FatFindData>(scan_, e, restoreCopy);
}

}  // namespace tvo
