#include "io/block_cache.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

namespace tvo {

namespace {

class BlockCache final : public SectorSource {
 public:
  BlockCache(std::unique_ptr<SectorSource> inner, size_t block, size_t bytes)
      : inner_(std::move(inner)),
        size_(inner_->Size()),
        block_(block),
        maxBlocks_(std::max<size_t>(1, bytes / block)) {}
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  uint64_t Size() const override { return size_; }
  // A short read will come from its whole blocks: those not held are announced.
  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= size_ || len == 0) return;
    len = std::min(len, size_ - off);
    if (len >= block_) return inner_->WillRead(off, len);
    for (uint64_t b = off / block_; b * block_ < off + len; ++b)
      if (!where_.count(b))
        inner_->WillRead(b * block_, std::min<uint64_t>(block_, size_ - b * block_));
  }
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    inner_->DataAfter(off, begin, end);
  }
  bool CheapBytes() const override { return inner_->CheapBytes(); }
  bool DecodesAhead() const override { return inner_->DecodesAhead(); }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    // A read of whole blocks goes to the library at once, into the caller's buffer.
    if (len >= block_) return inner_->ReadAt(off, buf, len);
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
      const uint64_t index = off / block_;
      const size_t inside = static_cast<size_t>(off % block_);
      const size_t n = std::min(len, block_ - inside);
      const std::vector<uint8_t>* block = Block(index);
      if (block) {
        std::memcpy(p, block->data() + inside, n);
      } else if (!inner_->ReadAt(off, p, n)) {
        // The block holds a bad part: the read fails only when it touches it.
        return false;
      }
      p += n;
      off += n;
      len -= n;
    }
    return true;
  }

 private:
  struct Entry {
    uint64_t index;
    std::vector<uint8_t> bytes;
  };

  const std::vector<uint8_t>* Block(uint64_t index) {
    if (auto found = where_.find(index); found != where_.end()) {
      if (found->second != blocks_.begin()) blocks_.splice(blocks_.begin(), blocks_, found->second);
      return &blocks_.front().bytes;
    }
    const uint64_t start = index * block_;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block_, size_ - start));
    std::vector<uint8_t> bytes;
    if (blocks_.size() >= maxBlocks_) {
      bytes = std::move(blocks_.back().bytes);  // reuse the buffer of the oldest
      where_.erase(blocks_.back().index);
      blocks_.pop_back();
    }
    bytes.resize(n);
    if (!inner_->ReadAt(start, bytes.data(), n)) return nullptr;
    blocks_.push_front({index, std::move(bytes)});
    where_[index] = blocks_.begin();
    return &blocks_.front().bytes;
  }

  std::unique_ptr<SectorSource> inner_;
  uint64_t size_;
  std::list<Entry> blocks_;                                         // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> where_;  // the entry of each block held
  const size_t block_;
  const size_t maxBlocks_;
};

// A chain of images opened by a library, chain[0] the one named and each next one the

}  // namespace

std::unique_ptr<SectorSource> MakeBlockCache(std::unique_ptr<SectorSource> inner, size_t block,
                                             size_t bytes) {
  if (!inner) return inner;
  block = std::clamp<size_t>(block, 512, kMaxCacheBlock);
  return std::make_unique<BlockCache>(std::move(inner), block, bytes);
}

}  // namespace tvo
