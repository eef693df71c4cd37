/*
 * Presents a byte range of one source as a source of its own: offsets are shifted by the window's
 * start before they reach the inner source, and reads stay inside the size that MakeWindowSource
 * fixes.
 */
#include "io/window_source.h"

#include <algorithm>

namespace tvo {

namespace {

class WindowSource final : public SectorSource {
 public:
  WindowSource(std::unique_ptr<SectorSource> inner, uint64_t offset, uint64_t size)
      : inner_(std::move(inner)), offset_(offset), size_(size) {}
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    // Subtracting only after the first test keeps the check from wrapping: with size_ 500, off 400
    // and len 200, 200 > 100 refuses the read.
    if (off > size_ || len > size_ - off) return false;
    return inner_->ReadAt(offset_ + off, buf, len);
  }
  bool CheapBytes() const override { return inner_->CheapBytes(); }
  bool DecodesAhead() const override { return inner_->DecodesAhead(); }
  bool ReadsInParallel() const override { return inner_->ReadsInParallel(); }
  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= size_) return;
    inner_->WillRead(offset_ + off, std::min(len, size_ - off));
  }
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = off;
    *end = size_;
    if (off >= size_) return;
    uint64_t b = 0, e = 0;
    // The answer comes in the inner source's offsets and may pass the window: with offset_ 1000,
    // size_ 500 and off 100, [1200, 9000) becomes [200, 500).
    inner_->DataAfter(offset_ + off, &b, &e);
    *begin = std::clamp(b - std::min(b, offset_), off, size_);
    *end = std::clamp(e - std::min(e, offset_), *begin, size_);
  }

 private:
  std::unique_ptr<SectorSource> inner_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<SectorSource> MakeWindowSource(std::unique_ptr<SectorSource> inner, uint64_t offset,
                                               uint64_t length) {
  if (!inner) return nullptr;
  const uint64_t total = inner->Size();
  if (offset > total) return nullptr;
  uint64_t size = total - offset;
  // A length past the end is cut: 1000 bytes, offset 900 and length 300 give 100.
  if (length != 0 && length < size) size = length;
  return std::make_unique<WindowSource>(std::move(inner), offset, size);
}

}  // namespace tvo
