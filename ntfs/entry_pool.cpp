#include "ntfs/entry_pool.h"

#include <cstring>

namespace tvo::ntfs {

uint32_t EntryPool::Add(const FoundEntry& e) {
  const auto* p = reinterpret_cast<const uint8_t*>(&e);
  fields_.insert(fields_.end(), p, p + kNameAt);
  fields_.insert(fields_.end(), p + kNameAt + kNameSize, p + sizeof(FoundEntry));
  const size_t len = strnlen(e.name, kNameSize);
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
  FoundEntry e = blank_;
  auto* p = reinterpret_cast<uint8_t*>(&e);
  const uint8_t* f = fields_.data() + size_t{id} * kFieldBytes;
  std::memcpy(p, f, kNameAt);
  std::memcpy(p + kNameAt + kNameSize, f + kNameAt, sizeof(FoundEntry) - kNameAt - kNameSize);
  const uint64_t at = nameAt_[id] & ~kRawName;
  std::memcpy(e.name, names_.data() + at, nameLen_[id]);
  if (!(nameAt_[id] & kRawName)) e.name[nameLen_[id]] = '\0';
  return e;
}

void EntryPool::Clear() {
  fields_ = {};
  names_ = {};
  nameAt_ = {};
  nameLen_ = {};
}

}  // namespace tvo::ntfs
