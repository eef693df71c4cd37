// One exFAT scan of one volume: the engine's side of the contract and what it
// keeps for the scan (the volume, opened once per source).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "fs/engine.h"
#include "fs/exfat/exfat_volume.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

struct ExfatScanState final : EngineScan {
  explicit ExfatScanState(VolumeScan& scan) : scan_(scan) {}

  FirstScanResult RunFirstScan() override;
  bool PrepareLostFolderScan() override;
  void RunLostFolderScan() override;
  ClusterSpace Clusters() const override;
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) override;
  std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) override;

  // The scan's exFAT volume, kept while its source and geometry stay the same.
  std::mutex mutex;
  std::weak_ptr<SectorSource> source;
  const SectorSource* raw = nullptr;
  VolumeInfo info;
  std::shared_ptr<ExfatVolume> volume;

 private:
  VolumeScan& scan_;
};

}  // namespace tvo
