// One exFAT scan of one volume: the engine's side of the contract and what it
// keeps for the scan (the volume, opened once per source; the clusters of the
// folders that the first scan reached, which the second scan does not probe).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fs/engine.h"
#include "fs/exfat/exfat_geometry.h"
#include "fs/exfat/exfat_volume.h"
#include "scan/volume_scan.h"

namespace tvo {

class ExfatScanState final : public EngineScan {
 public:
  explicit ExfatScanState(VolumeScan& scan) : scan_(scan) {}

  FirstScanResult RunFirstScan() override;
  bool PrepareLostFolderScan() override;
  void RunLostFolderScan() override;
  ClusterSpace Clusters() const override;
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) override;
  std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) override;

  // The exFAT volume of the scan's source for its volume's geometry, opened once
  // per source and kept while that source lives; null when it cannot be opened.
  std::shared_ptr<ExfatVolume> KeptVolume();
  // Forgets the kept volume.
  void ResetKeptVolume();

 private:
  VolumeScan& scan_;
  mutable std::mutex mutex_;
  std::weak_ptr<SectorSource> source_;
  const SectorSource* raw_ = nullptr;
  char letter_ = 0;
  ExfatGeometry geometry_;
  std::shared_ptr<ExfatVolume> volume_;
  // The sectors of the volume's structures that could not be read, for every volume
  // the scan opens (each counted once in the scan's count).
  std::shared_ptr<UnreadableRuns> unreadable_ =
      std::make_shared<UnreadableRuns>(&scan_.unreadableSectors);
  // One byte per cluster number, 1: a cluster of a folder that the first scan
  // walked (or the second one reached), which the second scan does not probe.
  std::vector<uint8_t> walkedFolders_;
};

}  // namespace tvo
