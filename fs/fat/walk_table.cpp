#include "fs/fat/walk_table.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tvo {

int64_t WalkTable::SearchParent(int64_t i) const {
  return ParentIndexOf(i, Size(), [this](int64_t j) { return At(j).depth; });
}

int64_t WalkTable::ParentIndex(int64_t i) const {
  if (i <= 0 || i >= Size()) return 0;
  size_t k = hint_ < path_.size() && path_[hint_] == i ? hint_ : path_.size();
  if (k == path_.size())
    for (size_t j = path_.size(); j-- > 0;)
      if (path_[j] == i) {
        k = j;
        break;
      }
  if (k == path_.size()) return SearchParent(i);
  if (k > 0) {
    hint_ = k - 1;
    return path_[k - 1];
  }
  if (firstParent_ < 0) firstParent_ = SearchParent(i);
  return firstParent_;
}

void WalkTable::EnterFolder(int64_t index) {
  if (path_.empty()) firstParent_ = -1;
  path_.push_back(index);
}

void WalkTable::LeaveFolder() {
  if (!path_.empty()) path_.pop_back();
  if (path_.empty()) firstParent_ = -1;
}

int64_t StagedWalkTable::Size() const {
  return static_cast<int64_t>(buf_.size() - (gapEnd_ - gapStart_));
}

void StagedWalkTable::MoveGap(size_t to) {
  constexpr size_t kRecord = sizeof(FoundEntry);
  if (to < gapStart_) {
    const size_t n = gapStart_ - to;
    std::memmove(static_cast<void*>(&buf_[gapEnd_ - n]), &buf_[to], n * kRecord);
    gapStart_ = to;
    gapEnd_ -= n;
  } else if (to > gapStart_) {
    const size_t n = to - gapStart_;
    std::memmove(static_cast<void*>(&buf_[gapStart_]), &buf_[gapEnd_], n * kRecord);
    gapStart_ += n;
    gapEnd_ += n;
  }
}

bool StagedWalkTable::Grow() {
  const size_t cap = buf_.size();
  const size_t newCap = std::max<size_t>(64, cap + cap / 2);
  std::vector<FoundEntry> nb;
  try {
    nb.resize(newCap);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t tail = cap - gapEnd_;
  if (gapStart_)
    std::memcpy(static_cast<void*>(nb.data()), buf_.data(), gapStart_ * sizeof(FoundEntry));
  if (tail)
    std::memcpy(static_cast<void*>(nb.data() + newCap - tail), buf_.data() + gapEnd_,
                tail * sizeof(FoundEntry));
  gapEnd_ = newCap - tail;
  buf_.swap(nb);
  return true;
}

bool StagedWalkTable::InsertAt(int64_t i, const FoundEntry& e) {
  if (i < 0) return false;
  while (Size() < i) {  // beyond the end: zero records up to i
    if (gapStart_ == gapEnd_ && !Grow()) return false;
    MoveGap(static_cast<size_t>(Size()));
    buf_[gapStart_++] = FoundEntry{};
  }
  if (gapStart_ == gapEnd_ && !Grow()) return false;
  MoveGap(static_cast<size_t>(i));
  buf_[gapStart_++] = e;
  return true;
}

void StagedWalkTable::RemoveAt(int64_t i) {
  if (i < 0 || i >= Size()) return;
  MoveGap(static_cast<size_t>(i) + 1);
  --gapStart_;
}

std::vector<FoundEntry> StagedWalkTable::TakeRecords() {
  MoveGap(static_cast<size_t>(Size()));
  buf_.resize(gapStart_);
  std::vector<FoundEntry> out;
  out.swap(buf_);
  gapStart_ = gapEnd_ = 0;
  return out;
}

}  // namespace tvo
