// One NTFS scan of one volume: the engine's side of the contract, and what the
// engine keeps for the scan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fs/engine.h"
#include "fs/ntfs/free_clusters.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_scan.h"
#include "scan/volume_scan.h"

namespace tvo::ntfs {

class NtfsScanState final : public EngineScan {
 public:
  explicit NtfsScanState(VolumeScan& scan) : scan_(scan) {}

  FirstScanResult RunFirstScan() override;
  ClusterSpace Clusters() const override;
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) override;
  std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) override;

  // The reader of the last scan: its map (record 0 and the runs of $MFT) is the one
  // the finds' records are read through.
  NtfsVolume volume;
  NtfsScanResult scanStatus = NtfsScanResult::kScanned;

 private:
  // The reader of the volume as it is to be read now: the last scan's map over the
  // source the scan holds at this moment (a recover command opens its own).
  NtfsVolume ReaderNow() const;

  VolumeScan& scan_;
  BitmapFreeClusters freeClusters_;
};

// The scan's NTFS state, made on first use.
NtfsScanState& NtfsState(VolumeScan& scan);

}  // namespace tvo::ntfs
