/*
 * Runs both scans of an exFAT volume and answers questions about its clusters and file data, all
 * through one opened ExfatVolume. The scans, FreeExtents and OpenData get it from KeptVolume,
 * which opens it again only when the source, drive letter or geometry has changed; null means the
 * volume cannot be read. PrepareLostFolderScan fills walkedFolders_, which RunLostFolderScan then
 * hands to the second scan. mutex_ guards the kept volume and the details it was opened for.
 */
#include "fs/exfat/exfat_state.h"

#include "fs/exfat/exfat_engine.h"

#include <algorithm>

#include "fs/exfat/exfat_data.h"
#include "fs/exfat/exfat_scan.h"
#include "scan/scan_steps.h"

namespace tvo {

namespace {

bool SameGeometry(const ExfatGeometry& a, const ExfatGeometry& b) {
  return a.volumeLength == b.volumeLength && a.clusterHeapOffset == b.clusterHeapOffset &&
         a.clusterCount == b.clusterCount && a.rootCluster == b.rootCluster;
}

}  // namespace

std::shared_ptr<ExfatVolume> ExfatScanState::KeptVolume() {
  if (!scan_.volume || !scan_.source) return nullptr;
  const VolumeInfo& v = *scan_.volume;
  const ExfatGeometry* g = ExfatGeometryOf(v);
  std::lock_guard lock(mutex_);
  if (volume_ && g && raw_ == scan_.source.get() && !source_.expired() &&
      letter_ == v.driveLetter && SameGeometry(geometry_, *g))
    return volume_;
  // A failed open is not remembered: volume_ stays null and the next call tries again. Each opened
  // volume shares unreadable_, so a sector met again after a reopening is not counted twice.
  volume_ = g ? ExfatVolume::Open(*g, scan_.source, unreadable_) : nullptr;
  source_ = scan_.source;
  raw_ = scan_.source.get();
  letter_ = v.driveLetter;
  geometry_ = g ? *g : ExfatGeometry();
  return volume_;
}

void ExfatScanState::ResetKeptVolume() {
  std::lock_guard lock(mutex_);
  volume_.reset();
  source_.reset();
  raw_ = nullptr;
}

FirstScanResult ExfatScanState::RunFirstScan() {
  const VolumeInfo& v = *scan_.volume;
  // The allocation bitmap stands where FAT's table copy stands: without it nothing
  // can be told free, and nothing is scanned.
  ResetKeptVolume();
  // The reset just before makes this call read the bitmap afresh, even when source and geometry
  // are unchanged.
  const std::shared_ptr<ExfatVolume> vol = KeptVolume();
  if (!vol) {
    scan_.source.reset();
    return FirstScanResult::kUnreadable;
  }
  BeginFirstScanTable(scan_);
  scan_.Reports().Post(
      StatusText{TextId::kFirstScanRunning, v.driveLetter, ExfatFileSystem().FamilyName()});
  ScanExfatVolume(scan_, *vol);
  scan_.Reports().Post(CloseProgressDialog{});
  scan_.Reports().Post(StatusText{TextId::kFirstScanDone, v.driveLetter});
  scan_.source.reset();
  // The kept volume holds its own reference to the source, so clearing scan_.source alone would
  // keep the source alive.
  ResetKeptVolume();
  return FirstScanResult::kScanned;
}

bool ExfatScanState::PrepareLostFolderScan() {
  const std::shared_ptr<ExfatVolume> vol = KeptVolume();
  if (!vol) {
    scan_.source.reset();
    return false;
  }
  // KeptVolume has released mutex_ by now, so the two locks are not held together.
  std::lock_guard lock(scan_.Entries().Mutex());
  MarkExfatFoundFolders(*vol, scan_.Entries(), scan_.foundEntries, &walkedFolders_);
  return true;
}

void ExfatScanState::RunLostFolderScan() {
  const std::shared_ptr<ExfatVolume> vol = KeptVolume();
  RunExfatSecondScan(
      scan_, vol.get(),
      [this](uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) {
        return FreeExtents(from, maxExtents, out);
      },
      walkedFolders_);
}

ClusterSpace ExfatScanState::Clusters() const {
  const ExfatGeometry* g = scan_.volume ? ExfatGeometryOf(*scan_.volume) : nullptr;
  if (!g) return {};
  // Until a volume is open the end comes from the geometry; afterwards it is bounded by the
  // clusters the source holds.
  uint64_t end = g->laidOut ? g->ClusterLimit() : 0;
  {
    std::lock_guard lock(mutex_);
    if (volume_) end = volume_->ClusterEnd();
  }
  return {2, end, g->bytesPerCluster, uint64_t{g->clusterHeapOffset} << g->bytesPerSectorShift};
}

bool ExfatScanState::FreeExtents(uint64_t from, size_t maxExtents,
                                 std::vector<ClusterExtent>* out) {
  const std::shared_ptr<ExfatVolume> vol = KeptVolume();
  if (!vol) return false;
  return vol->FreeExtents(from, maxExtents, out) > 0;
}

std::unique_ptr<FindData> ExfatScanState::OpenData(const FoundEntry& e, RecoverBase* refused) {
  return OpenExfatFileData(KeptVolume(), e, refused);
}

}  // namespace tvo
