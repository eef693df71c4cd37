#include "fs/ntfs/lznt1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvo::ntfs {
namespace {

using Bytes = std::vector<uint8_t>;

// A chunk header for n bytes of chunk data.
Bytes Chunk(const Bytes& data, bool compressed) {
  const uint16_t h = static_cast<uint16_t>((data.size() - 1) | 0x3000 | (compressed ? 0x8000 : 0));
  Bytes c{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

// A back-reference at output position pos to offset back, length len.
Bytes Ref(size_t pos, size_t back, size_t len) {
  unsigned lengthBits = 12;
  for (size_t p = pos - 1; p >= 0x10; p >>= 1) --lengthBits;
  const uint16_t t = static_cast<uint16_t>(((back - 1) << lengthBits) | (len - 3));
  return {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)};
}

// The longest reference at output position pos.
size_t MaxLength(size_t pos) {
  unsigned lengthBits = 12;
  for (size_t p = pos - 1; p >= 0x10; p >>= 1) --lengthBits;
  return (size_t{1} << lengthBits) + 2;
}

// The items of a compressed chunk, grouped eight to a flag byte.
struct Items {
  Bytes data;
  size_t flagAt = 0;
  int count = 0;
  void Next(bool reference) {
    if (count % 8 == 0) {
      flagAt = data.size();
      data.push_back(0);
    }
    if (reference) data[flagAt] |= static_cast<uint8_t>(1u << (count % 8));
    ++count;
  }
  void Literal(uint8_t b) {
    Next(false);
    data.push_back(b);
  }
  void Reference(size_t pos, size_t back, size_t len) {
    Next(true);
    const Bytes r = Ref(pos, back, len);
    data.insert(data.end(), r.begin(), r.end());
  }
};

TEST(Lznt1, CraftedUnits) {
  struct Case {
    std::string what;
    Bytes in;
    int status;
    Bytes expected;  // the first bytes of the output (the rest zeros)
  };
  std::vector<Case> cases;
  cases.push_back({"literals only",
                   Chunk({0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 'i'}, true),
                   kLznt1Ok,
                   {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}});
  // A back-reference at every split of offset and length bits: p literals, then a
  // reference as far back as the split allows, copying up to 40 bytes.
  for (size_t p : {1u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 256u, 257u, 512u, 513u, 1024u,
                   1025u, 2048u, 2049u, 4000u}) {
    Items items;
    Bytes expected;
    // Up to 512 literals; past that 8 literals repeated by references of offset 8.
    const size_t literals = p <= 512 ? p : 8;
    for (size_t i = 0; i < literals; ++i) {
      items.Literal(static_cast<uint8_t>(i * 13 + 1));
      expected.push_back(static_cast<uint8_t>(i * 13 + 1));
    }
    while (expected.size() < p) {
      const size_t n = std::min(MaxLength(expected.size()), p - expected.size());
      items.Reference(expected.size(), 8, n);
      for (size_t i = 0; i < n; ++i) expected.push_back(expected[expected.size() - 8]);
    }
    const size_t len = std::min({size_t{40}, MaxLength(p), 4096 - p});
    items.Reference(p, p, len);
    for (size_t i = 0; i < len; ++i) expected.push_back(expected[i]);
    cases.push_back(
        {"reference at " + std::to_string(p), Chunk(items.data, true), kLznt1Ok, expected});
  }
  // An overlapping reference repeats the last byte (run-length).
  cases.push_back({"overlapping reference",
                   Chunk({0x02, 'x', Ref(1, 1, 10)[0], Ref(1, 1, 10)[1]}, true), kLznt1Ok,
                   Bytes(11, 'x')});
  {
    Bytes stored(4096);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 31);
    Bytes in = Chunk(stored, false);
    const Bytes second = Chunk({0x00, 'z'}, true);
    in.insert(in.end(), second.begin(), second.end());
    Bytes expected = stored;
    expected.push_back('z');
    cases.push_back({"a chunk stored whole, then a compressed one", in, kLznt1Ok, expected});
  }
  cases.push_back({"reference before the chunk's start",
                   Chunk({0x02, 'a', Ref(1, 2, 3)[0], Ref(1, 2, 3)[1]}, true),
                   kLznt1BadReference,
                   {}});
  cases.push_back(
      {"reference at the chunk's start", Chunk({0x01, 0x00, 0x00}, true), kLznt1BadReference, {}});
  cases.push_back({"truncated chunk", Bytes{0x10, 0xB0, 0x00, 'a'}, kLznt1Truncated, {}});
  cases.push_back({"truncated reference", Chunk({0x02, 'a', 0x00}, true), kLznt1Truncated, {}});
  {
    // One literal and a reference that fills the chunk exactly; one more literal
    // would write past it.
    Items fill;
    fill.Literal('q');
    fill.Reference(1, 1, 4095);
    cases.push_back(
        {"reference that fills the chunk", Chunk(fill.data, true), kLznt1Ok, Bytes(4096, 'q')});
    fill.Literal('!');
    cases.push_back({"a unit that overruns its output", Chunk(fill.data, true), kLznt1Overrun, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(8192, 0xEE);
    EXPECT_EQ(DecompressLznt1(c.in, out), c.status);
    if (c.status != kLznt1Ok) continue;
    ASSERT_LE(c.expected.size(), out.size());
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
    const size_t chunkEnd = c.expected.size() > 4096 ? 8192 : 4096;
    EXPECT_TRUE(std::all_of(out.begin() + c.expected.size(), out.begin() + chunkEnd,
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST(Lznt1, OutputSmallerThanTheChunks) {
  // Two chunks into one chunk's room: the second has nowhere to go.
  const Bytes a = Chunk({0x00, 'a'}, true);
  Bytes in = a;
  in.insert(in.end(), a.begin(), a.end());
  Bytes out(4096);
  EXPECT_EQ(DecompressLznt1(in, out), kLznt1Overrun);
  Bytes small(100);
  EXPECT_EQ(DecompressLznt1(a, small), kLznt1Ok);
  EXPECT_EQ(small[0], 'a');
}

}  // namespace
}  // namespace tvo::ntfs
