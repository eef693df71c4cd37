// The exFAT engine behind the contract.
#include "fs/exfat/exfat_engine.h"

#include "fs/exfat/exfat_analyze.h"
#include "fs/exfat/exfat_boot_layout.h"
#include "fs/exfat/exfat_geometry.h"
#include "fs/exfat/exfat_state.h"
#include "io/byte_reader.h"

namespace tvo {

namespace {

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
  // The checksum covers twelve sectors, which are read on their own (and the backup
  // region's where the main one cannot be read or does not hold).
  AnalyzeResult Analyze(VolumeInfo& v, SectorSource& source,
                        std::span<const uint8_t>) const override {
    return Claim(v, AnalyzeExfatVolume(v, &source));
  }
  std::vector<uint8_t> BackupBootArea(SectorSource& source) const override {
    std::vector<uint8_t> region = ChooseExfatBootRegion(source);
    if (!IsExfatBootSector(region.data(), region.size())) region.clear();
    return region;
  }
  AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const override {
    return Claim(v, AnalyzeExfatBytes(v, bytes));
  }
  bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const override {
    const ByteReader boot(sector0.data(), sector0.size());
    const ExfatGeometry* g = ExfatGeometryOf(v);
    return IsExfatBootSector(sector0.data(), sector0.size()) &&
           boot.U64(exfatboot::kVolumeLength) == (g ? g->volumeLength : 0);
  }
  // The names and the order are those of the analysis as it was printed when these
  // fields lay in the volume's descriptor: what the analysis did not reach is 0.
  std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const override {
    const ExfatGeometry none;
    const ExfatGeometry* found = ExfatGeometryOf(v);
    const ExfatGeometry& g = found ? *found : none;
    const bool laidOut = g.laidOut;
    auto once = [laidOut](uint32_t value) { return laidOut ? value : 0u; };
    const uint32_t totalSectors =
        g.volumeLength > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(g.volumeLength);
    return {
        TextField("oemName", FieldText(g.fileSystemName, sizeof g.fileSystemName)),
        NumberField("biosDriveNumber", g.driveSelect),
        NumberField("volumeId", v.volumeId),
        NumberField("bytesPerSector", v.bytesPerSector),
        NumberField("sectorsPerCluster", v.sectorsPerCluster),
        NumberField("fatCount", g.fatCount),
        NumberField("totalSectors", once(totalSectors)),
        NumberField("sectorsPerFat", once(g.fatLength)),
        NumberField("rootCluster", g.rootCluster),
        NumberField("activeFat", g.activeFat),
        BoolField("fatMirrored", false),
        NumberField("activeFatSector", once(g.ActiveFatSector())),
        NumberField("firstFatSector", once(g.fatOffset)),
        NumberField("firstDataSector", once(g.clusterHeapOffset)),
        NumberField("bytesPerCluster", v.bytesPerCluster),
        NumberField("clusterLimit", once(g.ClusterLimit())),
        NumberField("entryMask", once(kExfatEntryMask)),
        NumberField("badClusterMark", once(kExfatBadCluster)),
        NumberField("minCluster", once(kExfatFirstCluster)),
        NumberField("maxCluster", once(g.clusterCount + 1)),
        NumberField("endOfChainMin", once(kExfatEndOfChainMin)),
        NumberField("exfatBytesPerSectorShift", g.bytesPerSectorShift),
        NumberField("exfatSectorsPerClusterShift", g.sectorsPerClusterShift),
        NumberField("exfatVolumeFlags", g.volumeFlags),
        NumberField("exfatRevision", g.revision),
        NumberField("exfatFatOffset", g.fatOffset),
        NumberField("exfatFatLength", g.fatLength),
        NumberField("exfatClusterHeapOffset", g.clusterHeapOffset),
        NumberField("exfatClusterCount", g.clusterCount),
        NumberField("exfatVolumeLength", g.volumeLength),
        NumberField("exfatBootChecksum", g.bootChecksum),
    };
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

}  // namespace tvo
