// What the FAT engine keeps for one scan: the volume it reads (source, geometry and
// table), the system-restore list, the second scan's mode, cluster map, read-ahead
// window and read counts, the folder-read budgets, the probe-head reader and the
// first scan's staged table. It lives in the VolumeScan's engine slot and goes with
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fs/engine.h"
#include "fs/fat/fat_geometry.h"
#include "fs/fat/fat_volume.h"
#include "fs/fat/restore_list.h"
#include "fs/fat/walk_table.h"
#include "io/sector_source.h"
#include "scan/volume_scan.h"
#include "volume/cluster_heads.h"

namespace tvo {

// The read-ahead window of the second scan's probes over the data area.
struct FatProbeWindow {
  std::mutex mutex;
  std::weak_ptr<SectorSource> owner;
  const SectorSource* raw = nullptr;
  uint32_t bytesPerSector = 0;
  uint64_t first = 0;  // first sector held
  uint64_t count = 0;  // sectors held
  std::vector<uint8_t> data;
};

// The scan's subfolder reads are bounded by twice the clusters of the source (see
// FolderWalk::ReadFolder).
struct FolderReadBudget {
  uint64_t used = 0;
};

// The scan's table of finds seen as a walk table, for the second scan: it reads
// without the lock (it is the only writer) and changes the table only while
// holding it.
class ScanWalkTable final : public WalkTable {
 public:
  explicit ScanWalkTable(FoundEntryTable& table) : table_(table) {}
  int64_t Size() const override { return table_.GetSize(); }
  const FoundEntry& At(int64_t i) const override { return table_[i]; }
  FoundEntry& Mutable(int64_t i) override { return table_[i]; }
  bool InsertAt(int64_t i, const FoundEntry& e) override { return table_.InsertAt(i, e); }
  void RemoveAt(int64_t i) override { table_.RemoveAt(i); }

 private:
  FoundEntryTable& table_;
};

// One FAT scan of one volume: the engine's side of the contract and what it keeps
// for the scan. The geometry is the one of the scan's volume when the state is made.
class FatScanState final : public EngineScan {
 public:
  explicit FatScanState(VolumeScan& scan);

  FirstScanResult RunFirstScan() override;
  bool PrepareLostFolderScan() override;
  void RunLostFolderScan() override;
  ClusterSpace Clusters() const override;
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) override;
  std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) override;
  ScanReadStats LostFolderScanReads() const override;

  VolumeScan& Scan() { return scan_; }
  FatVolume& Volume() { return volume_; }
  const FatGeometry& Geometry() const { return volume_.Geometry(); }

  // Reads the active table afresh for a scan (and forgets the probes' window).
  bool LoadTable();

  // The table the walk works on: the first scan's staged table while it runs, else
  // the scan's table of finds.
  WalkTable& CurrentTable() { return staged ? static_cast<WalkTable&>(*staged) : table_; }

  // As FatVolume::ReadSectors, for the second scan's probes, which read the free
  // clusters one by one in ascending order: served from a read-ahead window of the
  // data area. A window that cannot be read whole falls back to the plain read of
  // the sectors asked for, so a probe fails exactly when its own sectors cannot be
  // read.
  int ReadProbeSectors(uint64_t sector, uint32_t count, uint8_t* buf, size_t bufSize);
  void ResetProbeWindow();

  RestoreList restore;
  // The walk runs as the second scan's (set by PrepareLostFolderScan).
  bool secondScanMode = false;
  // One byte per cluster the second scan probes: 1 for the start cluster of a
  // deleted folder already listed, which is not probed again.
  std::vector<uint8_t> clusterMap;
  // What the second scan has read of the data area: its probes and the folders it
  // walked. The second-scan thread's own; read it after the scan.
  ClusterReadStats secondScanReads;
  // One per mode: the first scan and the second scan run one after the other.
  FolderReadBudget budget[2];
  // The reader of the heads of the clusters that the second scan probes, while it
  // runs; null otherwise, and when it reads the clusters whole.
  ClusterHeadReader* probeHeads = nullptr;
  // The first scan's staged table while it runs (on the thread that runs it), else
  // null.
  StagedWalkTable* staged = nullptr;

 private:
  VolumeScan& scan_;
  FatVolume volume_;
  FatProbeWindow probeWindow_;
  ScanWalkTable table_;
};

// The scan's FAT state, made for it on first use when the scan holds none (the
// scan control makes it through the engine; a test that calls the engine's steps
// directly gets it here).
FatScanState& FatState(VolumeScan& scan);

}  // namespace tvo
