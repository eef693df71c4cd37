#include "fs/exfat/exfat_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fs/exfat/exfat_find.h"

namespace tvo {

using enum RecoverBase;

namespace {

// The data is read in pieces of this many bytes of one extent (one cluster when
// clusters are larger); in a piece that cannot be read whole, each sector that
// cannot be read reads as zeros.
constexpr uint64_t kPieceBytes = 1 << 20;

// The bytes that the volume's cluster heap holds: no file holds more.
uint64_t HeapBytes(const ExfatVolume& vol) {
  return uint64_t{vol.Geometry().clusterCount} * vol.BytesPerCluster();
}

class ExfatFileData final : public FindData {
 public:
  ExfatFileData(std::shared_ptr<ExfatVolume> vol, const FoundEntry& e);

  uint64_t Size() const override { return size_; }
  Stretch StretchAt(uint64_t offset) override;
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  // A stop first; then sectors that read as zeros; then a length the entry stated
  // beyond what the volume holds.
  RecoverBase Stop() const override {
    if (stop_ != kRecovered) return stop_;
    if (lost_.Count() > 0) return kUnreadableParts;
    return damaged_ ? kDamagedData : kRecovered;
  }
  uint64_t UnreadableBytes() const override { return lost_.Count(); }

 private:
  // A piece of the data: where it starts in the file, its clusters on the volume.
  struct Piece {
    uint64_t offset = 0;
    uint64_t firstCluster = 0;
    uint64_t clusters = 0;
  };
  void PlaceClusters(const ExfatFindFields& fields, uint64_t firstCluster);
  Piece PieceAt(uint64_t offset) const;
  bool ReadPiece(const Piece& p, uint8_t* into);
  // The piece in the cache, read there when it is not.
  const uint8_t* CachedPiece(const Piece& p);

  std::shared_ptr<ExfatVolume> vol_;
  uint64_t size_ = 0;
  uint64_t valid_ = 0;  // the data read from clusters; zeros after it
  bool placed_ = true;  // the clusters of the valid data were found
  ClusterExtents where_;
  std::vector<uint64_t> extentOffsets_;  // where each extent of where_ starts in the file
  uint64_t clusterBytes_ = 0;
  uint64_t clustersPerPiece_ = 1;
  RecoverBase stop_ = kRecovered;
  bool damaged_ = false;  // a length of the entry lies beyond the cluster heap
  UnreadableRuns lost_;   // bytes of the data whose sectors could not be read
  std::vector<uint8_t> cache_;
  uint64_t cacheOffset_ = UINT64_MAX;  // the piece the cache holds
};

ExfatFileData::ExfatFileData(std::shared_ptr<ExfatVolume> vol, const FoundEntry& e)
    : vol_(std::move(vol)), size_(e.fileSize) {
  const ExfatFindFields fields = ExfatFieldsOf(e);
  // A length beyond the heap is damage (the caller refused the entry when both
  // are): the data is what was written, up to the data length when that holds.
  const uint64_t heap = HeapBytes(*vol_);
  damaged_ = size_ > heap || fields.validLength > heap;
  if (size_ > heap) size_ = fields.validLength;
  valid_ = std::min(fields.validLength, size_);
  clusterBytes_ = vol_->BytesPerCluster();
  clustersPerPiece_ = std::max<uint64_t>(1, kPieceBytes / clusterBytes_);
  if (valid_ > 0) PlaceClusters(fields, e.startCluster);
}

void ExfatFileData::PlaceClusters(const ExfatFindFields& fields, uint64_t firstCluster) {
  const uint64_t clusters = vol_->ClusterCountFor(valid_);
  const auto first = static_cast<uint32_t>(firstCluster);
  if (fields.noFatChain) {
    if (!vol_->ContiguousRun(first, clusters, &where_)) {
      placed_ = false;
      stop_ = kReadError;
    }
  } else if (!vol_->FatChain(first, clusters, true, &where_) &&
             !vol_->FreeClustersFrom(first, clusters, true, &where_)) {
    placed_ = false;
    stop_ = kFragmented;
  }
  if (!placed_) {
    where_.clear();
    return;
  }
  extentOffsets_.reserve(where_.size());
  uint64_t at = 0;
  for (const ClusterExtent& x : where_) {
    extentOffsets_.push_back(at);
    at += x.count * clusterBytes_;
  }
}

FindData::Stretch ExfatFileData::StretchAt(uint64_t offset) {
  if (offset >= size_) return {};
  if (offset < valid_) {
    if (!placed_) return {};
    return {valid_ - offset, false};
  }
  return {size_ - offset, true};
}

ExfatFileData::Piece ExfatFileData::PieceAt(uint64_t offset) const {
  // offset lies below valid_, which the extents cover.
  const auto it = std::upper_bound(extentOffsets_.begin(), extentOffsets_.end(), offset);
  const size_t k = static_cast<size_t>(it - extentOffsets_.begin()) - 1;
  const ClusterExtent& x = where_[k];
  const uint64_t piece = (offset - extentOffsets_[k]) / clusterBytes_ / clustersPerPiece_;
  const uint64_t skipped = piece * clustersPerPiece_;
  return {extentOffsets_[k] + skipped * clusterBytes_, x.first + skipped,
          std::min(clustersPerPiece_, x.count - skipped)};
}

bool ExfatFileData::ReadPiece(const Piece& p, uint8_t* into) {
  const auto first = static_cast<uint32_t>(p.firstCluster);
  std::vector<ByteRun> bad;
  bool inside = false;
  if (vol_->ReadClustersAround(first, static_cast<uint32_t>(p.clusters), into, 0, &bad, &inside) >
      0) {
    // As bytes of the data, up to the valid length (the rest of the last cluster is
    // none of the file's).
    const uint64_t base = vol_->ClusterOffset(first);
    for (const ByteRun& r : bad) {
      const uint64_t at = p.offset + (r.offset - base);
      if (at < valid_) lost_.Note(at, std::min(r.length, valid_ - at));
    }
  }
  return inside;
}

const uint8_t* ExfatFileData::CachedPiece(const Piece& p) {
  if (cacheOffset_ == p.offset) return cache_.data();
  cacheOffset_ = UINT64_MAX;
  cache_.resize(static_cast<size_t>(p.clusters * clusterBytes_));
  if (!ReadPiece(p, cache_.data())) return nullptr;
  cacheOffset_ = p.offset;
  return cache_.data();
}

size_t ExfatFileData::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= size_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  size_t done = 0;
  while (done < n) {
    const uint64_t pos = offset + done;
    if (pos >= valid_) {
      std::memset(out.data() + done, 0, n - done);
      return n;
    }
    if (!placed_) return done;
    const Piece p = PieceAt(pos);
    const uint64_t pieceBytes = p.clusters * clusterBytes_;
    const uint64_t dataEnd = std::min(p.offset + pieceBytes, valid_);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n - done, dataEnd - pos));
    if (pos == p.offset && take == pieceBytes) {
      // A whole piece wanted: straight into out.
      if (!ReadPiece(p, out.data() + done)) {
        stop_ = kReadError;
        return done;
      }
    } else {
      const uint8_t* piece = CachedPiece(p);
      if (!piece) {
        stop_ = kReadError;
        return done;
      }
      std::memcpy(out.data() + done, piece + (pos - p.offset), take);
    }
    done += take;
  }
  return done;
}

}  // namespace

std::unique_ptr<FindData> OpenExfatFileData(std::shared_ptr<ExfatVolume> vol, const FoundEntry& e,
                                            RecoverBase* refused) {
  if (!vol) {
    *refused = kReadError;
    return nullptr;
  }
  // Both lengths beyond what the volume holds: nothing of the entry tells what the
  // file was.
  const uint64_t heap = HeapBytes(*vol);
  if (e.fileSize > heap && ExfatFieldsOf(e).validLength > heap) {
    *refused = kDamagedData;
    return nullptr;
  }
  if (e.fileSize != 0 &&
      (!vol->IsCluster(e.startCluster) || !vol->IsFree(static_cast<uint32_t>(e.startCluster)))) {
    *refused = kSpaceAllocated;
    return nullptr;
  }
  return std::make_unique<ExfatFileData>(std::move(vol), e);
}

}  // namespace tvo
