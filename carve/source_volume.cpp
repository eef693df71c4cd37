#include "carve/source_volume.h"

#include <algorithm>
#include <cstring>

namespace tvo::carve {
namespace {
// Heads read with one read of the whole stretch when the clusters are this small
// or smaller; bigger clusters are read head by head.
constexpr uint32_t kWholeReadCluster = 4096;
constexpr size_t kMaxStretch = 4u << 20;
}  // namespace

SourceVolume::SourceVolume(SectorSource& source, uint32_t clusterSize,
                           std::vector<ClusterExtent> inUse, std::vector<ClusterExtent> owned,
                           std::vector<uint64_t> listedStarts)
    : source_(source),
      clusterSize_(clusterSize ? clusterSize : 512),
      clusters_(source.Size() / clusterSize_),
      inUse_(std::move(inUse)),
      owned_(std::move(owned)),
      listedStarts_(std::move(listedStarts)) {}

size_t SourceVolume::FreeExtents(uint64_t from, std::span<ClusterExtent> out) {
  size_t n = 0;
  auto used = std::lower_bound(inUse_.begin(), inUse_.end(), from,
                               [](const ClusterExtent& e, uint64_t c) { return e.end() <= c; });
  uint64_t at = from;
  while (n < out.size() && at < clusters_) {
    if (used != inUse_.end() && used->first <= at) {
      at = std::max(at, used->end());
      ++used;
      continue;
    }
    const uint64_t stop = used != inUse_.end() ? std::min(used->first, clusters_) : clusters_;
    if (stop > at) out[n++] = ClusterExtent{at, stop - at};
    at = stop;
  }
  return n;
}

bool SourceVolume::ReadHead(uint64_t cluster, size_t len, uint8_t* buf) {
  if (cluster >= clusters_ || len > clusterSize_) return false;
  return source_.ReadAt(cluster * clusterSize_, buf, len);
}

bool SourceVolume::ReadHeads(uint64_t first, uint64_t count, size_t len, uint8_t* buf) {
  if (first >= clusters_ || count > clusters_ - first || len > clusterSize_) return false;
  if (clusterSize_ > kWholeReadCluster || !source_.CheapBytes()) {
    // Each head announced first, so that a device sees the batch's requests queued
    // together; never the whole stretch, which would read every cluster whole.
    for (uint64_t i = 0; i < count; ++i) source_.WillRead((first + i) * clusterSize_, len);
    return CarveVolume::ReadHeads(first, count, len, buf);
  }
  // Small clusters: reading the stretch whole costs less than a read per head.
  const uint64_t perRead = std::max<uint64_t>(1, kMaxStretch / clusterSize_);
  scratch_.resize(static_cast<size_t>(std::min(count, perRead)) * clusterSize_);
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, perRead);
    if (!source_.ReadAt((first + done) * clusterSize_, scratch_.data(), n * clusterSize_))
      return false;
    for (uint64_t i = 0; i < n; ++i)
      std::memcpy(buf + (done + i) * len, scratch_.data() + i * clusterSize_, len);
    done += n;
  }
  return true;
}

bool SourceVolume::ReadClusters(uint64_t first, uint64_t count, uint8_t* buf) {
  if (first >= clusters_ || count > clusters_ - first) return false;
  return source_.ReadAt(first * clusterSize_, buf, count * clusterSize_);
}

void SourceVolume::DataAfter(uint64_t from, uint64_t* begin, uint64_t* end) {
  uint64_t b = 0, e = 0;
  source_.DataAfter(from * clusterSize_, &b, &e);
  // A cluster that holds any data byte counts as data.
  *begin = std::min(b / clusterSize_, clusters_);
  *end = std::min((e + clusterSize_ - 1) / clusterSize_, clusters_);
  if (*end <= *begin) *end = std::min(*begin + 1, clusters_);
}

}  // namespace tvo::carve
