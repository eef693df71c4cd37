/*
 * Reads a find's data through its reader in two ways, so that one can be checked against the
 * other. ReadBackData walks the stretches from front to back and builds the whole content in
 * memory. ExpectReadsAtAnyOffset takes such content as the truth and compares scattered reads and
 * the stretches with it. Both take a stretch of length zero to mean that no data follows.
 */
#include "tests/fs/ntfs/read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tvo::test {

ReadBack ReadBackData(FindData& data) {
  ReadBack r;
  const uint64_t size = data.Size();
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
  uint64_t at = 0;
  auto stop = [&] {
    r.result = static_cast<int>(data.Stop());
    return r;
  };
  while (at < size) {
    const FindData::Stretch s = data.StretchAt(at);
    if (s.length == 0) return stop();
    const uint64_t length = std::min(s.length, size - at);
    if (!s.hole) {
      // Zeros are added only once data follows: with 4096 bytes held and a hole up to 12288, this
      // adds 8192 of them.
      r.bytes.resize(at, '\0');  // the holes before, now that data follows them
      for (uint64_t done = 0; done < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - done));
        const size_t got = data.ReadAt(at + done, std::span<uint8_t>(chunk.data(), want));
        r.bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
        r.dataBytes += got;
        done += got;
        // The short chunk is already appended and counted, so the bytes before the stop are kept.
        if (got < want) return stop();
      }
    }
    at += length;
  }
  // A hole that ends the data has no stretch after it to fill it in, so it is filled here.
  r.bytes.resize(size, '\0');
  return stop();
}

void ExpectReadsAtAnyOffset(FindData& data, const std::string& whole) {
  const uint64_t size = whole.size();
  ASSERT_EQ(data.Size(), size);
  // Offsets just around sectors, clusters and compression units, then random ones;
  // lengths from one byte to past the end.
  std::vector<uint64_t> offsets = {0, 1, 511, 513, 4095, 4097, 65535, 65537, 70001};
  // Seeding with the size gives the same offsets again for data of the same size, so a failure can
  // be repeated.
  std::mt19937_64 rng(size);
  for (int i = 0; i < 24 && size > 0; ++i) offsets.push_back(rng() % size);
  if (size > 0) offsets.push_back(size - 1);
  offsets.push_back(size);
  std::shuffle(offsets.begin(), offsets.end(), rng);
  const size_t lengths[] = {1, 3, 511, 4097, 70001, 300000};
  std::vector<uint8_t> buf;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint64_t at = std::min(offsets[i], size);
    const size_t length = lengths[i % std::size(lengths)];
    // The filler keeps bytes of an earlier read from passing for bytes of this one.
    buf.assign(length, 0xEE);
    const size_t got = data.ReadAt(at, buf);
    // A read past the end is cut: at 4097 of 5000 bytes, a request for 4097 must give 903.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, size - at));
    ASSERT_EQ(got, want) << "at " << at << " length " << length;
    EXPECT_EQ(std::memcmp(buf.data(), whole.data() + at, got), 0)
        << "at " << at << " length " << length;
  }
  // The stretches from an odd offset on reach the end, and their holes read as zeros.
  uint64_t at = size > 3 ? 3 : 0;
  for (int steps = 0; at < size && steps < 1000000; ++steps) {
    const FindData::Stretch s = data.StretchAt(at);
    ASSERT_GT(s.length, 0u) << "the data stops at " << at;
    if (s.hole)
      EXPECT_TRUE(std::all_of(whole.begin() + at, whole.begin() + std::min(size, at + s.length),
                              [](char c) { return c == 0; }))
          << "a hole with data at " << at;
    at += s.length;
  }
  EXPECT_EQ(data.StretchAt(size).length, 0u);
}

}  // namespace tvo::test
