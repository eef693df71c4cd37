// The exFAT engine behind the contract.
#include "fs/exfat/exfat_engine.h"

#include <algorithm>
#include <mutex>

#include "fs/exfat/exfat_analyze.h"
#include "fs/exfat/exfat_boot_layout.h"
#include "fs/exfat/exfat_recover.h"
#include "fs/exfat/exfat_scan.h"
#include "fs/exfat/exfat_state.h"
#include "fs/exfat/exfat_volume.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

// The data of a deleted exFAT file.
class ExfatFindData final : public FindData {
 public:
  ExfatFindData(VolumeScan& scan, const FoundEntry& e) : scan_(scan), e_(e) {}
  uint64_t Size() const override { return e_.fileSize; }
  Stretch StretchAt(uint64_t) override { return {}; }
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  RecoverBase Stop() const override { return stop_; }
  std::optional<RecoverBase> CopyTo(int fd) override {
    stop_ = CopyExfatFile(scan_, e_, *scan_.m_pVolume, fd);
    return stop_;
  }

 private:
  VolumeScan& scan_;
  FoundEntry e_;
  RecoverBase stop_ = RecoverBase::kRecovered;
};

class ExfatEngine final : public Engine {
 public:
  std::string_view FamilyName() const override { return "exFAT"; }
  StartColumn StartColumnKind() const override { return StartColumn::kCluster; }
  bool HasLostFolderScan() const override { return true; }

  // The boot sector's name decides; the name the system reports is enough to refuse
  // a volume that it calls exFAT and whose boot sector says otherwise.
  bool Recognises(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    return IsExfatBootSector(sector0.data(), sector0.size()) || v.osFsName == "exfat" ||
           v.osFsName == "exFAT";
  }
  // The checksum covers twelve sectors, which are read on their own.
  AnalyzeResult Analyze(VolumeInfo& v, SectorSource& source, std::span<const uint8_t>) const override {
    return Claim(v, AnalyzeExfatVolume(v, &source));
  }
  AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const override {
    return Claim(v, AnalyzeExfatBootRegion(v, bytes.data(), bytes.size()));
  }
  bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    const ByteReader boot(sector0.data(), sector0.size());
    return IsExfatBootSector(sector0.data(), sector0.size()) &&
           boot.U64(exfatboot::kVolumeLength) == v.exfatVolumeLength;
  }
  std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const override {
#define TVO_NUMBER(f) NumberField(#f, v.f)
    return {
        TextField("oemName", FieldText(v.oemName, sizeof v.oemName)),
        TVO_NUMBER(biosDriveNumber),
        TVO_NUMBER(volumeId),
        TVO_NUMBER(bytesPerSector),
        TVO_NUMBER(sectorsPerCluster),
        TVO_NUMBER(fatCount),
        TVO_NUMBER(totalSectors),
        TVO_NUMBER(sectorsPerFat),
        TVO_NUMBER(rootCluster),
        TVO_NUMBER(activeFat),
        BoolField("fatMirrored", v.fatMirrored),
        TVO_NUMBER(activeFatSector),
        TVO_NUMBER(firstFatSector),
        TVO_NUMBER(firstDataSector),
        TVO_NUMBER(bytesPerCluster),
        TVO_NUMBER(clusterLimit),
        TVO_NUMBER(entryMask),
        TVO_NUMBER(badClusterMark),
        TVO_NUMBER(minCluster),
        TVO_NUMBER(maxCluster),
        TVO_NUMBER(endOfChainMin),
        TVO_NUMBER(exfatBytesPerSectorShift),
        TVO_NUMBER(exfatSectorsPerClusterShift),
        TVO_NUMBER(exfatVolumeFlags),
        TVO_NUMBER(exfatRevision),
        TVO_NUMBER(exfatFatOffset),
        TVO_NUMBER(exfatFatLength),
        TVO_NUMBER(exfatClusterHeapOffset),
        TVO_NUMBER(exfatClusterCount),
        TVO_NUMBER(exfatVolumeLength),
        TVO_NUMBER(exfatBootChecksum),
    };
#undef TVO_NUMBER
  }

  std::unique_ptr<EngineScan> NewScan(VolumeScan& scan) const override {
    return std::make_unique<ExfatScanState>(scan);
  }

  Condition ConditionOf(const FoundEntry& e) const override {
    return e.conditionFair == 0 ? Condition::kGood : Condition::kFair;
  }
  uint64_t StartOf(const FoundEntry& e) const override { return e.startCluster; }

 private:
  AnalyzeResult Claim(VolumeInfo& v, AnalyzeResult r) const {
    if (r == AnalyzeResult::kAnalyzed) v.engine = this;
    return r;
  }
};

}  // namespace

const Engine& ExfatFileSystem() {
  static const ExfatEngine engine;
  return engine;
}

FirstScanResult ExfatScanState::RunFirstScan() {
  const VolumeInfo& v = *scan_.m_pVolume;
  // The allocation bitmap stands where FAT's table copy stands: without it nothing
  // can be told free, and nothing is scanned.
  ResetKeptExfatVolume(scan_);
  if (!KeptExfatVolume(scan_)) {
    scan_.source.reset();
    return FirstScanResult::kUnreadable;
  }
  BeginFirstScanTable(scan_);
  scan_.Reports().Post(
      StatusText{TextId::kFirstScanRunning, v.driveLetter, ExfatFileSystem().FamilyName()});
  scan_.m_bSecondScanMode = 0;
  ScanExfatVolume(scan_);
  scan_.Reports().Post(CloseProgressDialog{});
  scan_.Reports().Post(StatusText{TextId::kFirstScanDone, v.driveLetter});
  scan_.source.reset();
  ResetKeptExfatVolume(scan_);
  return FirstScanResult::kScanned;
}

bool ExfatScanState::PrepareLostFolderScan() {
  if (!KeptExfatVolume(scan_)) {
    scan_.source.reset();
    return false;
  }
  scan_.m_bSecondScanMode = 1;
  std::lock_guard lock(scan_.Entries().Mutex());
  MarkExfatFoundFolders(scan_, scan_.m_nFoundEntries);
  return true;
}

void ExfatScanState::RunLostFolderScan() { RunExfatSecondScan(scan_, *scan_.m_pVolume); }

ClusterSpace ExfatScanState::Clusters() const {
  const VolumeInfo& v = *scan_.m_pVolume;
  const uint64_t end = volume ? volume->ClusterEnd() : uint64_t{v.clusterLimit};
  return {2, end, v.bytesPerCluster,
          static_cast<uint64_t>(v.exfatClusterHeapOffset) << v.exfatBytesPerSectorShift};
}

bool ExfatScanState::FreeExtents(uint64_t from, size_t maxExtents,
                                 std::vector<ClusterExtent>* out) {
  std::shared_ptr<ExfatVolume> vol = KeptExfatVolume(scan_);
  if (!vol) return false;
  size_t added = 0;
  for (uint64_t c = std::max<uint64_t>(from, 2); c < vol->ClusterEnd() && added < maxExtents; ++c) {
    if (!vol->IsFree(static_cast<uint32_t>(c))) continue;
    if (added > 0 && out->back().first + out->back().count == c) {
      ++out->back().count;
      continue;
    }
    out->push_back({c, 1});
    ++added;
  }
  return added > 0;
}

std::unique_ptr<FindData> ExfatScanState::OpenData(const FoundEntry& e, RecoverBase* refused) {
  if (const auto r = PrepareExfatRecovery(scan_, e, *scan_.m_pVolume)) {
    *refused = *r;
    return nullptr;
  }
  return std::make_unique<ExfatFindData>(scan_, e);
}

}  // namespace tvo
