// The NTFS engine behind the contract.
#include "fs/ntfs/ntfs_engine.h"

#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_analyze.h"
#include "fs/ntfs/ntfs_recover.h"
#include "fs/ntfs/ntfs_scan.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

// The data of a deleted NTFS file, through its record.
class NtfsFindData final : public FindData {
 public:
  NtfsFindData(VolumeScan& scan, const FoundEntry& e) : e_(e), recovery_(scan) {}
  bool Prepare(const VolumeInfo& v, RecoverBase* refused) {
    if (const auto r = recovery_.Prepare(e_, v)) {
      *refused = *r;
      return false;
    }
    return true;
  }
  uint64_t Size() const override { return e_.fileSize; }
  Stretch StretchAt(uint64_t) override { return {}; }
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  RecoverBase Stop() const override { return stop_; }
  std::optional<RecoverBase> CopyTo(int fd) override {
    stop_ = recovery_.Copy(fd);
    return stop_;
  }

 private:
  FoundEntry e_;
  NtfsRecovery recovery_;
  RecoverBase stop_ = RecoverBase::kRecovered;
};

class NtfsEngine final : public Engine {
 public:
  std::string_view FamilyName() const override { return "NTFS"; }
  StartColumn StartColumnKind() const override { return StartColumn::kSector; }
  bool HasLostFolderScan() const override { return false; }

  bool Recognises(const VolumeInfo& v, std::span<const uint8_t>) const override {
    return v.osFsName == "NTFS";
  }
  AnalyzeResult Analyze(VolumeInfo& v, SectorSource&, std::span<const uint8_t> sector0) const override {
    return AnalyzeBytes(v, sector0);
  }
  AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const override {
    const AnalyzeResult r =
        AnalyzeNtfsBootSector(v, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (r == AnalyzeResult::kAnalyzed) v.engine = this;
    return r;
  }
  bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    return ByteReader(sector0.data(), sector0.size()).U64(40) == v.ntfsTotalSectors;
  }
  std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const override {
    return {
        TextField("oemName", FieldText(v.oemName, sizeof v.oemName)),
        NumberField("bytesPerSector", v.bytesPerSector),
        NumberField("sectorsPerCluster", v.sectorsPerCluster),
        NumberField("bytesPerCluster", v.bytesPerCluster),
        NumberField("ntfsTotalSectors", v.ntfsTotalSectors),
        NumberField("mftStartCluster", v.mftStartCluster),
        NumberField("mftRecordSize", v.mftRecordSize),
    };
  }

  std::unique_ptr<EngineScan> NewScan(VolumeScan& scan) const override {
    return std::make_unique<ntfs::NtfsScanState>(scan);
  }

  Condition ConditionOf(const FoundEntry& e) const override {
    if (e.dataFlags & kDataEncrypted) return Condition::kEncrypted;
    if (e.dataFlags & kDataIncomplete) return Condition::kFair;
    return Condition::kGood;
  }
  uint64_t StartOf(const FoundEntry& e) const override { return e.startSector; }
  ListingFields ListingFieldsOf(const FoundEntry& e) const override {
    return {e.mftRecordNumber, e.ntfsResident};
  }
};

}  // namespace

const Engine& NtfsFileSystem() {
  static const NtfsEngine engine;
  return engine;
}

FirstScanResult ntfs::NtfsScanState::RunFirstScan() {
  VolumeInfo& v = *scan_.m_pVolume;
  BeginFirstScanTable(scan_);
  const NtfsScanResult status = ScanNtfsVolume(scan_, v);
  if (status == NtfsScanResult::kScanned) scan_.Reports().Post(CloseProgressDialog{});
  scan_.Reports().Post(
      StatusText{TextId::kScanDone, v.driveLetter, NtfsFileSystem().FamilyName()});
  return status == NtfsScanResult::kScanned ? FirstScanResult::kScanned : FirstScanResult::kFailed;
}

ClusterSpace ntfs::NtfsScanState::Clusters() const {
  const VolumeInfo& v = *scan_.m_pVolume;
  const uint64_t clusters = v.sectorsPerCluster ? v.ntfsTotalSectors / v.sectorsPerCluster : 0;
  return {0, clusters, v.bytesPerCluster, 0};
}

bool ntfs::NtfsScanState::FreeExtents(uint64_t, size_t, std::vector<ClusterExtent>*) { return false; }

std::unique_ptr<FindData> ntfs::NtfsScanState::OpenData(const FoundEntry& e, RecoverBase* refused) {
  auto data = std::make_unique<NtfsFindData>(scan_, e);
  if (!data->Prepare(*scan_.m_pVolume, refused)) return nullptr;
  return data;
}

}  // namespace tvo
