// A bounds-checked little-endian view over a byte span. Every on-disk structure is
// read through one of these: a getter outside the span returns 0 (or false for the
// checked form) instead of reading past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tvo {

class ByteReader {
 public:
  constexpr ByteReader() = default;
  constexpr ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // True when len bytes from offset lie inside the span (no overflow of offset + len).
  bool Has(size_t offset, size_t len) const { return offset <= size_ && len <= size_ - offset; }

  // Reads an unsigned little-endian value of sizeof(T) bytes; false (value untouched)
  // when it does not lie wholly inside the span.
  template <typename T>
  bool Get(size_t offset, T* value) const {
    static_assert(std::is_unsigned_v<T> && sizeof(T) <= 8, "unsigned integer of up to 64 bits");
    if (!Has(offset, sizeof(T))) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(data_[offset + i]) << (8 * i);
    *value = static_cast<T>(v);
    return true;
  }

  uint8_t U8(size_t offset) const { return Value<uint8_t>(offset); }
  uint16_t U16(size_t offset) const { return Value<uint16_t>(offset); }
  uint32_t U32(size_t offset) const { return Value<uint32_t>(offset); }
  uint64_t U64(size_t offset) const { return Value<uint64_t>(offset); }

  // Copies len raw bytes; false (out untouched) when they are not all inside the span.
  bool CopyBytes(size_t offset, void* out, size_t len) const {
    if (!Has(offset, len)) return false;
    if (len) std::memcpy(out, data_ + offset, len);
    return true;
  }

  // The sub-span [offset, offset + len); empty when it does not lie inside.
  ByteReader Sub(size_t offset, size_t len) const {
    if (!Has(offset, len)) return ByteReader();
    return ByteReader(data_ + offset, len);
  }

 private:
  template <typename T>
  T Value(size_t offset) const {
    T v = 0;
    Get(offset, &v);
    return v;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tvo
