/*
 * Serves cluster heads from one batch buffer, and the rest of a cluster from the same buffer where
 * a joined request happens to cover it. Head searches the current batch and calls FetchBatch on a
 * miss; FetchBatch plans the requests, zero-fills those that lie in holes, reads the others and
 * notes for each cluster whether its head arrived. Rest leaves the batch untouched, so it can
 * follow Head for the same cluster. FetchBatch and Rest share the source's last hole answer
 * through KnownZeros. Asking in ascending order is what makes this cheap: a step back costs a new
 * batch.
 */
#include "volume/cluster_heads.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tvo {

namespace {

// How far past the asked cluster a batch looks for clusters to probe: on a nearly
// full volume the batch stays small rather than walking the whole table.
constexpr uint64_t kLookAheadClusters = 16 * ClusterHeadReader::kBatchClusters;
constexpr uint64_t kMaxBatchBytes = 4 * 1024 * 1024;

}  // namespace

ClusterHeadReader::ClusterHeadReader(SectorSource* source, const ClusterLayout& layout,
                                     std::function<bool(uint32_t)> willProbe)
    : source_(source), layout_(layout), willProbe_(std::move(willProbe)) {
  // Rest computes clusterBytes - headBytes in unsigned arithmetic, which would wrap if the head
  // were the larger.
  layout_.headBytes = std::min(layout_.headBytes, layout_.clusterBytes);
}

uint64_t ClusterHeadReader::Offset(uint32_t c) const {
  // The product needs 64 bits: with 4096-byte clusters counted from 2, cluster 1048578 starts 4
  // GiB into the heap. A c below firstCluster would wrap the subtraction, so callers check the
  // range first.
  return layout_.firstClusterOffset +
         static_cast<uint64_t>(c - layout_.firstCluster) * layout_.clusterBytes;
}

const uint8_t* ClusterHeadReader::Head(uint32_t c) {
  if (!source_ || layout_.headBytes == 0 || c < layout_.firstCluster || c >= layout_.endCluster)
    return nullptr;
  // The first pass searches the batch in hand, the second the batch just fetched, whose first
  // cluster is c. A head that failed returns null at once and is not fetched again while its batch
  // lasts.
  for (int attempt = 0; attempt < 2; ++attempt) {
    while (next_ < clusters_.size() && clusters_[next_] < c) ++next_;
    if (next_ < clusters_.size() && clusters_[next_] == c) {
      if (!headOk_[next_]) return nullptr;
      const Request& r = requests_[requestOf_[next_]];
      return buffer_.data() + r.bufferAt + (Offset(c) - r.offset);
    }
    FetchBatch(c);
  }
  return nullptr;
}

void ClusterHeadReader::FetchBatch(uint32_t from) {
  clusters_.clear();
  requestOf_.clear();
  headOk_.clear();
  requests_.clear();
  next_ = 0;
  const uint64_t head = layout_.headBytes;
  const uint64_t joinGap = source_->CheapBytes() ? kJoinGap : 1;
  uint64_t total = 0;
  const uint64_t stop = std::min<uint64_t>(layout_.endCluster, from + kLookAheadClusters);
  for (uint64_t c = from; c < stop && clusters_.size() < kBatchClusters; ++c) {
    const auto cluster = static_cast<uint32_t>(c);
    // The asked cluster skips the guess: it must be in the batch even if willProbe would refuse
    // it, or Head would not find it on its second pass.
    if (c != from && willProbe_ && !willProbe_(cluster)) continue;
    const uint64_t off = Offset(cluster);
    if (!requests_.empty()) {
      Request& last = requests_.back();
      const uint64_t lastEnd = last.offset + last.length;
      const uint64_t joined = off + head - last.offset;
      // With 4096-byte clusters and 512-byte heads the gap is 3584 bytes, so where bytes are cheap
      // the neighbour joins and the request grows from 512 to 4608 bytes. With a joinGap of 1 only
      // heads that touch are joined.
      if (off - lastEnd < joinGap && joined <= kMaxRequestBytes) {
        if (total + (joined - last.length) > kMaxBatchBytes) break;
        total += joined - last.length;
        last.length = joined;
        clusters_.push_back(cluster);
        requestOf_.push_back(requests_.size() - 1);
        continue;
      }
    }
    if (!clusters_.empty() && total + head > kMaxBatchBytes) break;
    // Only the last request ever grows, and it ends the buffer, so the bufferAt of earlier
    // requests stays right.
    requests_.push_back({off, head, static_cast<size_t>(total), false});
    total += head;
    clusters_.push_back(cluster);
    requestOf_.push_back(requests_.size() - 1);
  }
  buffer_.resize(static_cast<size_t>(total));

  // Holes first, then the advice for everything that must be read, then the reads.
  std::vector<bool> zeros(requests_.size(), false);
  for (size_t i = 0; i < requests_.size(); ++i) {
    Request& r = requests_[i];
    if (KnownZeros(r.offset, r.length)) {
      std::memset(buffer_.data() + r.bufferAt, 0, static_cast<size_t>(r.length));
      stats_.holeBytes += r.length;
      r.ok = true;
      zeros[i] = true;
    }
  }
  if (requests_.size() > 1)
    for (size_t i = 0; i < requests_.size(); ++i)
      if (!zeros[i]) source_->WillRead(requests_[i].offset, requests_[i].length);
  for (size_t i = 0; i < requests_.size(); ++i)
    if (!zeros[i])
      requests_[i].ok = ReadRequest(requests_[i], buffer_.data() + requests_[i].bufferAt);

  headOk_.assign(clusters_.size(), 0);
  for (size_t k = 0; k < clusters_.size(); ++k) {
    const Request& r = requests_[requestOf_[k]];
    if (r.ok) {
      headOk_[k] = 1;
      continue;
    }
    // A request of several heads that failed: each head on its own.
    if (r.length == head) continue;
    const uint64_t off = Offset(clusters_[k]);
    uint8_t* into = buffer_.data() + r.bufferAt + (off - r.offset);
    ++stats_.requests;
    stats_.bytesRead += head;
    // r.ok stays false even if every head now succeeds, because the gaps between the heads were
    // not read again. Holding therefore refuses this request, and Rest goes to the source.
    headOk_[k] = source_->ReadAt(off, into, static_cast<size_t>(head)) ? 1 : 0;
  }
}

bool ClusterHeadReader::ReadRequest(const Request& r, uint8_t* into) {
  ++stats_.requests;
  stats_.bytesRead += r.length;
  return source_->ReadAt(r.offset, into, static_cast<size_t>(r.length));
}

// Asks the source only when the remembered answer cannot decide. After an answer of a hole up to 1
// MiB and data up to 2 MiB, an offset of 1.5 MiB is settled as data without a query, while 2 MiB
// asks again. A range that starts in the hole but runs into data is not zeros.
bool ClusterHeadReader::KnownZeros(uint64_t offset, uint64_t length) {
  const uint64_t end = offset + length;
  // The last answer covers [holeFrom_, dataEnd_): a hole up to dataBegin_, then data.
  const bool known = holeKnown_ && offset >= holeFrom_ && (end <= dataBegin_ || offset < dataEnd_);
  if (!known) {
    source_->DataAfter(offset, &dataBegin_, &dataEnd_);
    holeFrom_ = offset;
    holeKnown_ = true;
  }
  // Past the end of the source nothing is zeros: the read must fail as it would.
  return end <= dataBegin_ && end <= source_->Size();
}

const ClusterHeadReader::Request* ClusterHeadReader::Holding(uint64_t offset,
                                                             uint64_t length) const {
  // The requests ascend by offset because the clusters do, so the only candidate is the last one
  // starting at or before offset.
  auto it = std::upper_bound(requests_.begin(), requests_.end(), offset,
                             [](uint64_t o, const Request& r) { return o < r.offset; });
  if (it == requests_.begin()) return nullptr;
  const Request& r = *(it - 1);
  return r.ok && offset + length <= r.offset + r.length ? &r : nullptr;
}

bool ClusterHeadReader::Rest(uint32_t c, uint8_t* out, size_t outSize) {
  if (!source_ || c < layout_.firstCluster || c >= layout_.endCluster) return false;
  const uint64_t length = layout_.clusterBytes - layout_.headBytes;
  if (length > outSize) return false;
  if (length == 0) return true;
  const uint64_t offset = Offset(c) + layout_.headBytes;
  // In a joined request the rest of a cluster lies between its head and the next one, already in
  // the buffer. The last cluster of the request has only its head there.
  if (const Request* r = Holding(offset, length)) {
    std::memcpy(out, buffer_.data() + r->bufferAt + (offset - r->offset),
                static_cast<size_t>(length));
    return true;
  }
  if (KnownZeros(offset, length)) {
    std::memset(out, 0, static_cast<size_t>(length));
    stats_.holeBytes += length;
    return true;
  }
  ++stats_.requests;
  stats_.bytesRead += length;
  return source_->ReadAt(offset, out, static_cast<size_t>(length));
}

}  // namespace tvo
