// The NTFS engine behind the contract.
#include "fs/ntfs/ntfs_engine.h"

#include <cstring>
#include <new>

#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_analyze.h"
#include "fs/ntfs/ntfs_boot_layout.h"
#include "fs/ntfs/ntfs_data.h"
#include "fs/ntfs/ntfs_entry.h"
#include "fs/ntfs/ntfs_geometry.h"
#include "fs/ntfs/ntfs_scan.h"
#include "fs/ntfs/ntfs_state.h"
#include "io/byte_reader.h"
#include "scan/scan_steps.h"
#include "volume/sector_io.h"

namespace tvo {

namespace {

using ntfs::NtfsDataOf;
using ntfs::NtfsGeometryOf;

bool HasNtfsSignature(std::span<const uint8_t> sector) {
  static constexpr char kSignature[] = "NTFS    ";
  return sector.size() >= boot::kNtfsSignature + 8 &&
         std::memcmp(sector.data() + boot::kNtfsSignature, kSignature, 8) == 0;
}

class NtfsEngine final : public Engine {
 public:
  std::string_view FamilyName() const override { return "NTFS"; }
  StartColumn StartColumnKind() const override { return StartColumn::kSector; }
  bool HasLostFolderScan() const override { return false; }

  // Where the system could not tell the type (its probe met the bad first sector),
  // the sector's own signature says it.
  bool Recognises(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    return v.osFsName == "NTFS" || (v.osFsName.empty() && HasNtfsSignature(sector0));
  }
  // The copy of the boot sector in the volume's last sector (outside the sectors that
  // the boot sector counts).
  std::vector<uint8_t> BackupBootArea(SectorSource& source) const override {
    const uint32_t ss = source.SectorSize();
    if (ss < 512 || source.Size() / ss == 0) return {};
    std::vector<uint8_t> sector(ss);
    if (ReadSectors(&source, source.Size() / ss - 1, 1, sector.data()) != 0 ||
        !HasNtfsSignature(sector))
      return {};
    return sector;
  }
  AnalyzeResult Analyze(VolumeInfo& v, SectorSource&,
                        std::span<const uint8_t> sector0) const override {
    return AnalyzeBytes(v, sector0);
  }
  AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const override {
    const AnalyzeResult r =
        AnalyzeNtfsBootSector(v, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (r == AnalyzeResult::kAnalyzed) v.engine = this;
    return r;
  }
  bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    return ByteReader(sector0.data(), sector0.size()).U64(boot::kNtfsTotalSectors) ==
           NtfsGeometryOf(v).totalSectors;
  }
  std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const override {
    const ntfs::NtfsGeometry& g = NtfsGeometryOf(v);
    return {
        TextField("oemName", FieldText(v.oemName, sizeof v.oemName)),
        NumberField("bytesPerSector", v.bytesPerSector),
        NumberField("sectorsPerCluster", v.sectorsPerCluster),
        NumberField("bytesPerCluster", v.bytesPerCluster),
        NumberField("ntfsTotalSectors", g.totalSectors),
        NumberField("mftStartCluster", g.mftStartCluster),
        NumberField("mftRecordSize", g.mftRecordSize),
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
    const ntfs::NtfsEntryData d = NtfsDataOf(e);
    return {d.recordNumber, d.resident};
  }
  // A stream listed as "file:stream" is written as "file_stream": a name with ':'
  // is refused by the targets that recoveries are written to most (FAT, exFAT, NTFS).
  std::string RecoveredName(const FoundEntry& e) const override {
    std::string name = e.name.str();
    const ntfs::NtfsEntryData d = NtfsDataOf(e);
    if (d.stream != 0 && d.streamNameAt < name.size() && name[d.streamNameAt] == ':')
      name[d.streamNameAt] = '_';
    return name;
  }
};

}  // namespace

const Engine& NtfsFileSystem() {
  static const NtfsEngine engine;
  return engine;
}

namespace ntfs {

NtfsScanState& NtfsState(VolumeScan& scan) { return EngineStateOf<NtfsScanState>(scan); }

FirstScanResult NtfsScanState::RunFirstScan() {
  VolumeInfo& v = *scan_.volume;
  BeginFirstScanTable(scan_);
  const NtfsScanResult status = ScanNtfsVolume(scan_, v);
  if (status == NtfsScanResult::kScanned) scan_.Reports().Post(CloseProgressDialog{});
  scan_.Reports().Post(
      StatusText{TextId::kScanDone, v.driveLetter, NtfsFileSystem().FamilyName()});
  return status == NtfsScanResult::kScanned ? FirstScanResult::kScanned : FirstScanResult::kFailed;
}

ClusterSpace NtfsScanState::Clusters() const {
  const VolumeInfo* v = scan_.volume;
  if (!v) return {};
  return {0, v->clusterCount, v->bytesPerCluster, 0};
}

NtfsVolume NtfsScanState::ReaderNow() const {
  NtfsVolume reader = MakeNtfsVolume(scan_.source, *scan_.volume);
  reader.map = volume.map;
  return reader;
}

bool NtfsScanState::FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) {
  if (!freeClusters_.IsOpen()) {
    if (!scan_.volume) return false;
    NtfsVolume reader = ReaderNow();
    try {
      // Asked before a scan has opened the table: it is opened for the bitmap alone.
      if (!reader.map.open && !OpenMft(reader)) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!freeClusters_.Open(reader, scan_.volume->clusterCount)) return false;
  }
  return freeClusters_.FreeExtents(from, maxExtents, out);
}

std::unique_ptr<FindData> NtfsScanState::OpenData(const FoundEntry& e, RecoverBase* refused) {
  if (!scan_.volume) {
    *refused = RecoverBase::kReadError;
    return nullptr;
  }
  const ntfs::NtfsEntryData d = NtfsDataOf(e);
  return OpenNtfsData(ReaderNow(), d.recordNumber, refused, d.stream);
}

}  // namespace ntfs

}  // namespace tvo
