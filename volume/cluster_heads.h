// Reads the first bytes (the head) of the clusters that a scan probes one by one in
// ascending order, many clusters at a time, so that most clusters cost a few hundred
// bytes instead of a whole cluster, and a device sees few, queued requests.
//
// When asked for a head it does not hold, the reader takes the next clusters that the
// scan will probe (the willProbe guess: asking for others costs a read, nothing
// else), up to kBatchClusters of them, and fetches their heads as one batch:
// - heads less than kJoinGap bytes apart are read in one request (on small clusters
//   that reads them whole, which a device does faster than many small requests);
// - the requests of a batch are announced to the source first (WillRead), then read;
// - a request that lies in a hole of a sparse image file is zeros without a read.
// A request that cannot be read whole is read head by head, so that a head fails
// exactly when its own bytes cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "io/sector_source.h"
#include "volume/volume_info.h"

namespace tvo {

struct ClusterLayout {
  uint64_t firstClusterOffset = 0;  // byte offset of cluster firstCluster on the source
  uint32_t firstCluster = 2;
  uint32_t clusterBytes = 0;
  uint32_t headBytes = 0;   // at most clusterBytes
  uint32_t endCluster = 0;  // one past the last cluster that may be asked for
};

struct ClusterReadStats {
  uint64_t bytesRead = 0;  // bytes read from the source
  uint64_t requests = 0;   // read requests made
  uint64_t holeBytes = 0;  // bytes known to be zeros from the holes of an image file
};

// The head of a probed cluster: its first sector, at most the first 512 bytes of it
// (16 folder entries, which reject almost every cluster that is not a folder).
inline uint32_t ProbeHeadBytes(uint32_t bytesPerSector, uint32_t bytesPerCluster) {
  uint32_t head = bytesPerSector < 512 ? bytesPerSector : 512;
  return head < bytesPerCluster ? head : bytesPerCluster;
}
inline uint32_t ProbeHeadBytes(const VolumeInfo& v) {
  return ProbeHeadBytes(v.bytesPerSector, v.bytesPerCluster);
}

class ClusterHeadReader {
 public:
  static constexpr size_t kBatchClusters = 1024;
  static constexpr uint64_t kJoinGap = 16 * 1024;
  static constexpr uint64_t kMaxRequestBytes = 1024 * 1024;

  ClusterHeadReader(SectorSource* source, const ClusterLayout& layout,
                    std::function<bool(uint32_t)> willProbe);

  // The head of cluster c: layout.headBytes bytes, valid until the next call. Null
  // when they cannot be read or c lies outside the layout.
  const uint8_t* Head(uint32_t c);
  // The rest of cluster c (clusterBytes - headBytes bytes) into out; false when it
  // cannot be read.
  bool Rest(uint32_t c, uint8_t* out, size_t outSize);

  const ClusterReadStats& Stats() const { return stats_; }

 private:
  struct Request {
    uint64_t offset = 0;
    uint64_t length = 0;
    size_t bufferAt = 0;  // where its bytes start in buffer_
    bool ok = false;
  };
  uint64_t Offset(uint32_t c) const;
  void FetchBatch(uint32_t from);
  bool ReadRequest(const Request& r, uint8_t* into);
  bool KnownZeros(uint64_t offset, uint64_t length);
  // The request of the batch that holds [offset, offset + length), or null.
  const Request* Holding(uint64_t offset, uint64_t length) const;

  SectorSource* source_;
  ClusterLayout layout_;
  std::function<bool(uint32_t)> willProbe_;
  std::vector<uint32_t> clusters_;  // the batch, ascending
  std::vector<size_t> requestOf_;   // for each cluster of the batch, its request
  std::vector<uint8_t> headOk_;     // for each cluster of the batch, 1 when its head was read
  std::vector<Request> requests_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;  // where the search for the next head starts
  uint64_t holeFrom_ = 0, dataBegin_ = 0, dataEnd_ = 0;  // the last DataAfter answer
  bool holeKnown_ = false;
  ClusterReadStats stats_;
};

}  // namespace tvo
