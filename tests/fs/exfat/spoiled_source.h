// A volume's bytes in memory as a source whose chosen byte ranges fail every read
// that touches them, as the bad sectors of a disk fail; it counts the requests.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "io/sector_source.h"

namespace tvo::test {

class SpoiledSource final : public SectorSource {
 public:
  // bad: {offset, length} in bytes.
  SpoiledSource(std::vector<uint8_t> bytes, std::vector<std::pair<uint64_t, uint64_t>> bad)
      : bytes_(std::move(bytes)), bad_(std::move(bad)) {}
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    ++requests;
    if (off > bytes_.size() || len > bytes_.size() - off) return false;
    for (const auto& [from, n] : bad_)
      if (off < from + n && off + len > from) return false;
    if (len) std::memcpy(buf, bytes_.data() + off, len);
    return true;
  }
  uint64_t requests = 0;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<uint64_t, uint64_t>> bad_;
};

}  // namespace tvo::test
