// A bounds-checked little-endian view over a byte span: every getter takes an
// offset and fails (returns false, leaves the output alone) outside the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tvo::ntfs {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> s) : ByteReader(s.data(), s.size()) {}

  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

  // True when [off, off + len) lies inside the span (no overflow).
  bool Has(size_t off, size_t len) const { return off <= size_ && len <= size_ - off; }

  bool U8(size_t off, uint8_t* v) const {
    if (!Has(off, 1)) return false;
    *v = data_[off];
    return true;
  }
  bool U16(size_t off, uint16_t* v) const { return Le(off, 2, v); }
  bool U32(size_t off, uint32_t* v) const { return Le(off, 4, v); }
  bool U64(size_t off, uint64_t* v) const { return Le(off, 8, v); }

  // The sub-span [off, off + len); an empty reader when it does not fit.
  ByteReader Sub(size_t off, size_t len) const {
    if (!Has(off, len)) return {};
    return ByteReader(data_ + off, len);
  }

 private:
  template <typename T>
  bool Le(size_t off, size_t n, T* v) const {
    if (!Has(off, n)) return false;
    T r = 0;
    for (size_t i = n; i-- > 0;) r = static_cast<T>((r << 8) | data_[off + i]);
    *v = r;
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tvo::ntfs
