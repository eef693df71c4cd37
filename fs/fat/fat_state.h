// What the FAT engine keeps for one scan: the FAT32 table cache, the second scan's
// read-ahead window and read counts, the folder-read budgets, the probe-head reader
// and the first scan's staged table. It lives in the VolumeScan's FAT slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fs/engine.h"
#include "fs/fat/fat_scan.h"
#include "fs/fat/walk_table.h"
#include "io/sector_source.h"
#include "scan/volume_scan.h"
#include "volume/cluster_heads.h"

namespace tvo {

// Every FAT32 lookup would read one table sector; the second scan asks about every
// cluster. The sectors are served from chunks read once per handle instead.
struct FatTableCache {
  static constexpr uint32_t kChunkBytes = 128 * 1024;
  static constexpr size_t kChunkSlots = 64;  // at most 8 MiB of table in memory

  std::mutex mutex;
  std::weak_ptr<SectorSource> owner;
  const SectorSource* raw = nullptr;
  uint64_t tableStart = 0;
  uint32_t bytesPerSector = 0;
  struct Slot {
    int64_t chunk = -1;
    uint32_t sectors = 0;
    std::vector<uint8_t> data;
  };
  std::array<Slot, kChunkSlots> slots;

  void Clear() {
    for (auto& s : slots) {
      s.chunk = -1;
      s.sectors = 0;
      std::vector<uint8_t>().swap(s.data);
    }
    owner.reset();
    raw = nullptr;
  }
};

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
// for the scan.
struct FatScanState final : EngineScan {
  explicit FatScanState(VolumeScan& scan) : scan_(scan) {}

  FirstScanResult RunFirstScan() override;
  bool PrepareLostFolderScan() override;
  void RunLostFolderScan() override;
  ClusterSpace Clusters() const override;
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) override;
  std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) override;
  ScanReadStats LostFolderScanReads() const override;

  FatTableCache tableCache;
  FatProbeWindow probeWindow;
  // What the second scan has read of the data area: its probes and the folders it
  // walked. The second-scan thread's own; read it after the scan.
  ClusterReadStats secondScanReads;
  // One per mode: the first scan runs on the user-interface thread, the second scan
  // on its own; the scan control never runs them at once.
  FolderReadBudget budget[2];
  // The reader of the heads of the clusters that the second scan probes, while it
  // runs; null otherwise, and when it reads the clusters whole.
  ClusterHeadReader* probeHeads = nullptr;
  // The first scan's staged table while it runs (on the thread that runs it), else
  // null.
  StagedWalkTable* staged = nullptr;
  std::unique_ptr<ScanWalkTable> table;

 private:
  VolumeScan& scan_;
};

FatScanState& FatState(VolumeScan& scan);

}  // namespace tvo
