// SHA-256 (FIPS 180-4), for the hashes a recover report gives of each file written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvo {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t len);
  // The digest; the object is spent afterwards.
  std::array<uint8_t, 32> Final();
  // Final() as 64 lower-case hex digits.
  std::string FinalHex();

 private:
  void Block(const uint8_t* p);

  uint32_t h_[8];
  uint8_t buf_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;  // bytes
};

}  // namespace tvo
