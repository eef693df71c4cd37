/*
 * Splits each entry into fixed-size field bytes and name text in shared buffers, then rebuilds it
 * by index. Add and GetInto must use the same blank entry, since a shortened name gets its tail
 * back from there.
 */
#include "ntfs/entry_pool.h"

#include <cstring>

namespace tvo::ntfs {

void EntryPool::Reserve(size_t entries, size_t nameBytes) {
  fields_.reserve(entries * kFieldBytes);
  names_.reserve(nameBytes);
  nameAt_.reserve(entries);
  nameLen_.reserve(entries);
}

// Returns the entry's index, which GetInto multiplies by kFieldBytes to find the fields.
uint32_t EntryPool::Add(const FoundEntry& e) {
  const auto* p = reinterpret_cast<const uint8_t*>(&e);
  fields_.insert(fields_.end(), p, p + kNameAt);
  fields_.insert(fields_.end(), p + kNameAt + kNameSize, p + sizeof(FoundEntry));
  const size_t len = strnlen(e.name, kNameSize);
  // The tail may be dropped only if it equals the blank's. A 5-byte name then takes 5 bytes,
  // without its terminator; with a different tail, or no terminator, the whole array is stored.
  const bool rest = len < kNameSize &&
                    std::memcmp(e.name + len + 1, blank_.name + len + 1, kNameSize - len - 1) == 0;
  const uint64_t at = names_.size();
  if (rest) {
    names_.append(e.name, len);
    nameAt_.push_back(at);
    nameLen_.push_back(static_cast<uint16_t>(len));
  } else {
    names_.append(e.name, kNameSize);
    nameAt_.push_back(at | kRawName);
    nameLen_.push_back(static_cast<uint16_t>(kNameSize));
  }
  return static_cast<uint32_t>(nameAt_.size() - 1);
}

FoundEntry EntryPool::Get(uint32_t id) const {
  FoundEntry e;
  GetInto(id, e);
  return e;
}

void EntryPool::GetInto(uint32_t id, FoundEntry& out) const {
  auto* p = reinterpret_cast<uint8_t*>(&out);
  const uint8_t* f = fields_.data() + size_t{id} * kFieldBytes;
  std::memcpy(p, f, kNameAt);
  std::memcpy(p + kNameAt + kNameSize, f + kNameAt, sizeof(FoundEntry) - kNameAt - kNameSize);
  const uint64_t at = nameAt_[id] & ~kRawName;
  const size_t len = nameLen_[id];
  std::memcpy(out.name, names_.data() + at, len);
  if (!(nameAt_[id] & kRawName)) {
    // The bytes after the terminator are the blank's.
    out.name[len] = '\0';
    std::memcpy(out.name + len + 1, blank_.name + len + 1, kNameSize - len - 1);
  }
}

// The blank stays, and ids start again at 0.
void EntryPool::Clear() {
  fields_ = {};
  names_ = {};
  nameAt_ = {};
  nameLen_ = {};
}

}  // namespace tvo::ntfs
