// Found entries kept compactly while a scan builds its table: the fields without
// the 768-byte name array, and the name's text in one shared buffer. An entry made
// from the scan's blank entry and named through SetEntryName/ConvertName comes
// back byte for byte (the bytes after the name are the blank's); any other entry
// keeps its whole name array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/found_entry.h"

namespace tvo::ntfs {

// What a scan reserves for its staging arrays from a record count: a volume
// that claims far more records than it can hold gets no more than this up front.
inline size_t StagingReserve(uint64_t records) {
  constexpr uint64_t kMost = uint64_t{1} << 21;
  return static_cast<size_t>(records < kMost ? records : kMost);
}
// Names of real volumes are mostly shorter than this in UTF-8.
inline constexpr size_t kReservedNameBytes = 32;

class EntryPool {
 public:
  explicit EntryPool(const FoundEntry& blank = FoundEntry{}) : blank_(blank) {}
  void SetBlank(const FoundEntry& blank) { blank_ = blank; }
  // Room for entries taking nameBytes of names in all, so that adding them copies
  // nothing; the memory is only touched as entries arrive.
  void Reserve(size_t entries, size_t nameBytes);
  uint32_t Add(const FoundEntry& e);
  FoundEntry Get(uint32_t id) const;
  // Writes entry id over out, every byte of it (no FoundEntry is built on the way).
  void GetInto(uint32_t id, FoundEntry& out) const;
  size_t Size() const { return nameAt_.size(); }
  void Clear();

 private:
  static constexpr size_t kNameAt = offsetof(FoundEntry, name);
  static constexpr size_t kNameSize = sizeof(FoundEntry::name);
  static constexpr size_t kFieldBytes = sizeof(FoundEntry) - kNameSize;
  static constexpr uint64_t kRawName = uint64_t{1} << 63;  // the whole array is kept

  FoundEntry blank_;
  std::vector<uint8_t> fields_;
  std::string names_;
  std::vector<uint64_t> nameAt_;  // offset in names_, kRawName set for a whole array
  std::vector<uint16_t> nameLen_;
};

}  // namespace tvo::ntfs
