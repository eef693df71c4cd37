// A carving volume over a sector source: a partition or disk that no engine reads
// (every cluster free), or a test's bytes with some clusters marked in use. Holes
// of a sparse image are passed on from the source.
#pragma once

#include <memory>
#include <vector>

#include "carve/carve_volume.h"
#include "io/sector_source.h"

namespace tvo::carve {

class SourceVolume final : public CarveVolume {
 public:
  // Clusters of clusterSize bytes from byte 0 of source; inUse (ascending) are not
  // free; owned and listedStarts are handed on as they are.
  SourceVolume(SectorSource& source, uint32_t clusterSize, std::vector<ClusterExtent> inUse = {},
               std::vector<ClusterExtent> owned = {}, std::vector<uint64_t> listedStarts = {});

  uint32_t ClusterSize() const override { return clusterSize_; }
  uint64_t ClusterCount() const override { return clusters_; }
  size_t FreeExtents(uint64_t from, std::span<ClusterExtent> out) override;
  bool ReadHeads(uint64_t first, uint64_t count, size_t len, uint8_t* buf) override;
  bool ReadHead(uint64_t cluster, size_t len, uint8_t* buf) override;
  bool ReadClusters(uint64_t first, uint64_t count, uint8_t* buf) override;
  void DataAfter(uint64_t from, uint64_t* begin, uint64_t* end) override;
  std::vector<ClusterExtent> OwnedClusters() override { return owned_; }
  std::vector<uint64_t> ListedStarts() override { return listedStarts_; }

 private:
  SectorSource& source_;
  uint32_t clusterSize_;
  uint64_t clusters_;
  std::vector<ClusterExtent> inUse_;
  std::vector<ClusterExtent> owned_;
  std::vector<uint64_t> listedStarts_;
  std::vector<uint8_t> scratch_;
};

}  // namespace tvo::carve
