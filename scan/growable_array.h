// The growable array of plain records that the scan tables use. It keeps the
// growth rule of the original array class (SetSize), because the capacity after a
// growth is observable in how often a scan reallocates: the increment is the growth
// step, or when that is 0, size / 8 limited to 4..1024.
//
// The spare capacity is a gap that stays where the last insertion or removal was:
// the second scan inserts a folder's records one after the other in the middle of
// the table, and moving the whole tail for each would make a big find quadratic.
// The gap moves by the distance between two changes instead.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace tvo {

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { std::free(data_); }

  int64_t GetSize() const { return size_; }
  int64_t GetCapacity() const { return capacity_; }
  int64_t GetGrowBy() const { return growBy_; }
  bool IsEmpty() const { return size_ == 0; }

  // Returns false (and changes nothing) when memory cannot be had.
  bool SetSize(int64_t newSize, int64_t growBy = -1) {
    if (growBy != -1) growBy_ = growBy;
    if (newSize <= 0) {
      std::free(data_);
      data_ = nullptr;
      size_ = capacity_ = gapStart_ = 0;
      return true;
    }
    MoveGap(size_);
    if (data_ == nullptr) {
      T* p = static_cast<T*>(std::calloc(static_cast<size_t>(newSize), sizeof(T)));
      if (!p) return false;
      data_ = p;
      size_ = capacity_ = gapStart_ = newSize;
      return true;
    }
    if (newSize <= capacity_) {
      if (newSize > size_)
        std::memset(static_cast<void*>(data_ + size_), 0,
                    static_cast<size_t>(newSize - size_) * sizeof(T));
      size_ = gapStart_ = newSize;
      return true;
    }
    int64_t inc = growBy_;
    if (inc == 0) {
      inc = size_ / 8;
      if (inc < 4) inc = 4;
      if (inc > 1024) inc = 1024;
    }
    int64_t newCap = capacity_ + inc;
    if (newSize > newCap) newCap = newSize;
    T* p = static_cast<T*>(std::malloc(static_cast<size_t>(newCap) * sizeof(T)));
    if (!p) return false;
    std::memcpy(static_cast<void*>(p), data_, static_cast<size_t>(size_) * sizeof(T));
    std::memset(static_cast<void*>(p + size_), 0, static_cast<size_t>(newSize - size_) * sizeof(T));
    std::free(data_);
    data_ = p;
    size_ = gapStart_ = newSize;
    capacity_ = newCap;
    return true;
  }

  void RemoveAll() { SetSize(0); }

  // Room for at least `capacity` records without a reallocation; the size and the
  // growth step stay. The new room is not touched (the kernel maps it when it is
  // written). False when memory cannot be had.
  bool Reserve(int64_t capacity) {
    if (capacity <= capacity_) return true;
    MoveGap(size_);
    void* p = std::realloc(data_, static_cast<size_t>(capacity) * sizeof(T));
    if (!p) return false;
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
    gapStart_ = size_;
    return true;
  }

  // Takes the records and the room of `from`, which is left empty; the growth step
  // stays this array's.
  void TakeStorage(GrowableArray& from) {
    if (&from == this) return;
    std::free(data_);
    data_ = from.data_;
    size_ = from.size_;
    capacity_ = from.capacity_;
    gapStart_ = from.gapStart_;
    from.data_ = nullptr;
    from.size_ = from.capacity_ = from.gapStart_ = 0;
  }

  // The record at i by value; a zeroed record outside the array.
  T GetAt(int64_t i) const {
    if (i < 0 || i >= size_) return T{};
    return data_[Physical(i)];
  }
  void SetAt(int64_t i, const T& v) {
    if (i >= 0 && i < size_) data_[Physical(i)] = v;
  }
  // Direct access for readers that hold the table still (the lock, or the only thread).
  const T& operator[](int64_t i) const { return data_[Physical(i)]; }
  T& operator[](int64_t i) { return data_[Physical(i)]; }
  // The records in one piece (the gap moved behind them).
  const T* Data() const {
    MoveGap(size_);
    return data_;
  }

  int64_t Add(const T& v) {
    int64_t i = size_;
    if (!SetSize(size_ + 1)) return -1;
    data_[i] = v;
    return i;
  }

  bool InsertAt(int64_t i, const T& v) {
    if (i < 0) return false;
    if (i >= size_) {
      if (!SetSize(i + 1)) return false;
      data_[i] = v;
    } else if (size_ < capacity_) {
      MoveGap(i);
      data_[i] = v;
      ++gapStart_;
      ++size_;
    } else {
      if (!SetSize(size_ + 1)) return false;
      std::memmove(static_cast<void*>(data_ + i + 1), data_ + i,
                   static_cast<size_t>(size_ - 1 - i) * sizeof(T));
      data_[i] = v;
      gapStart_ = size_;
    }
    return true;
  }

  void RemoveAt(int64_t i) {
    if (i < 0 || i >= size_) return;
    MoveGap(i + 1);
    --gapStart_;
    --size_;
  }

 private:
  size_t Physical(int64_t i) const {
    return static_cast<size_t>(i < gapStart_ ? i : i + (capacity_ - size_));
  }
  // Puts the gap before logical index `to` (0..size_).
  void MoveGap(int64_t to) const {
    const int64_t gap = capacity_ - size_;
    if (gap > 0 && to < gapStart_) {
      std::memmove(static_cast<void*>(data_ + to + gap), data_ + to,
                   static_cast<size_t>(gapStart_ - to) * sizeof(T));
    } else if (gap > 0 && to > gapStart_) {
      std::memmove(static_cast<void*>(data_ + gapStart_), data_ + gapStart_ + gap,
                   static_cast<size_t>(to - gapStart_) * sizeof(T));
    }
    gapStart_ = to;
  }

  T* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t growBy_ = 0;
  // Where the spare capacity starts, as a logical index; it is size_ but while a
  // change in the middle has left it there.
  mutable int64_t gapStart_ = 0;
};

}  // namespace tvo
