#include "fs/ntfs/free_clusters.h"

#include <algorithm>

#include "fs/ntfs/ntfs_data.h"

namespace tvo::ntfs {

namespace {

// Bitmap bytes read at a time.
constexpr size_t kChunkBytes = 64 * 1024;

}  // namespace

bool BitmapFreeClusters::Open(const NtfsVolume& volume, uint64_t clusterCount) {
  data_.reset();
  chunkLength_ = 0;
  // No more clusters than the source holds, whatever the boot sector claims.
  const uint64_t bpc = volume.BytesPerCluster();
  const uint64_t onSource = volume.source && bpc ? volume.source->Size() / bpc : 0;
  clusters_ = std::min(clusterCount, onSource);
  RecoverBase refused = RecoverBase::kRecovered;
  data_ = OpenNtfsData(volume, kBitmapRecord, &refused);
  return data_ != nullptr;
}

int BitmapFreeClusters::Byte(uint64_t index) {
  if (index < chunkStart_ || index - chunkStart_ >= chunkLength_) {
    if (index >= data_->Size()) return -1;
    chunk_.resize(kChunkBytes);
    chunkStart_ = index / kChunkBytes * kChunkBytes;
    chunkLength_ = data_->ReadAt(chunkStart_, chunk_);
    // Bitmap bytes that could not be read say nothing of their clusters: they count
    // as in use, so that nothing reads them as free.
    if (data_->UnreadableBytes() != 0) {
      for (const auto& [at, length] : LostStretchesOf(*data_)) {
        const uint64_t from = std::max(at, chunkStart_);
        const uint64_t to = std::min(at + length, chunkStart_ + chunkLength_);
        if (from < to)
          std::fill(chunk_.begin() + (from - chunkStart_), chunk_.begin() + (to - chunkStart_),
                    0xFF);
      }
    }
    if (index - chunkStart_ >= chunkLength_) return -1;
  }
  return chunk_[index - chunkStart_];
}

bool BitmapFreeClusters::FreeExtents(uint64_t from, size_t maxExtents,
                                     std::vector<ClusterExtent>* out) {
  if (!data_ || maxExtents == 0) return false;
  size_t added = 0;
  uint64_t c = from;
  while (c < clusters_ && added < maxExtents) {
    // The next free cluster; whole bytes of clusters in use are passed at once.
    int b = Byte(c / 8);
    if (b < 0) break;
    if (b == 0xFF && c % 8 == 0) {
      c += 8;
      continue;
    }
    if (b & (1 << (c % 8))) {
      ++c;
      continue;
    }
    // Its run: up to the next cluster in use, the bitmap's end or the volume's.
    const uint64_t first = c;
    while (c < clusters_) {
      b = Byte(c / 8);
      if (b < 0) break;
      if (b == 0 && c % 8 == 0) {
        c += 8;
        continue;
      }
      if (b & (1 << (c % 8))) break;
      ++c;
    }
    if (c > clusters_) c = clusters_;
    out->push_back({first, c - first});
    ++added;
  }
  return added > 0;
}

}  // namespace tvo::ntfs
