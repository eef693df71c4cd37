// A source over a chain of image handles opened by a library, read through the first
// one: the library reads what a handle does not hold from the next (its parent or
// backing file). Reads are handed to the library in pieces of bounded size.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "io/sector_source.h"

namespace tvo {

// The libraries' reads are asked for in pieces of at most this many bytes.
inline constexpr size_t kMaxLibraryReadPiece = size_t(16) << 20;

// Reads [off, off + len) through read(into, n, offset) in pieces; false unless every
// byte came back.
template <typename Read>
bool ReadAllAt(uint64_t off, void* buf, size_t len, Read read) {
  auto* p = static_cast<uint8_t*>(buf);
  while (len > 0) {
    const size_t n = std::min(len, kMaxLibraryReadPiece);
    if (off > static_cast<uint64_t>(INT64_MAX) - n) return false;
    const ssize_t got = read(p, n, static_cast<int64_t>(off));
    if (got < 0 || static_cast<size_t>(got) != n) return false;
    p += n;
    off += n;
    len -= n;
  }
  return true;
}

// parent or backing file of the one before: the library reads through them all.
template <typename Handle, auto Read, void (*Close)(std::vector<Handle*>&)>
class LibraryChainSource final : public SectorSource {
 public:
  LibraryChainSource(std::vector<Handle*> chain, uint64_t size)
      : chain_(std::move(chain)), size_(size) {}
  ~LibraryChainSource() override { Close(chain_); }
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    return ReadAllAt(off, buf, len, [this](uint8_t* p, size_t n, int64_t o) {
      return Read(chain_[0], p, n, o, nullptr);
    });
  }

 private:
  std::vector<Handle*> chain_;
  uint64_t size_;
};

}  // namespace tvo
