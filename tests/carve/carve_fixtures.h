// The real files of tests/data/carve/fixtures.tar.xz (made by the script beside
// it), unpacked once per process, and small helpers over bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carve/candidate.h"
#include "carve/formats/format.h"

namespace tvo::carve::test {

using Bytes = std::vector<uint8_t>;

// The bytes of a fixture; fails the test when it is missing.
Bytes Fixture(const std::string& name);

// Measures bytes through the format that takes their head (the first one whose
// first step matches); kind kCount in the result when none does.
Measurement MeasureBytes(const Bytes& bytes, uint64_t limit = UINT64_MAX);
const Format* FormatFor(const Bytes& bytes);

// Deterministic filler that starts no format.
Bytes Noise(size_t size, uint32_t seed);

void PutLe16(Bytes& b, size_t at, uint16_t v);
void PutLe32(Bytes& b, size_t at, uint32_t v);
void PutBe16(Bytes& b, size_t at, uint16_t v);
void PutBe32(Bytes& b, size_t at, uint32_t v);

}  // namespace tvo::carve::test
