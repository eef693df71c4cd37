#include "io/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tvo {
namespace {

TEST(ByteReader, ReadsLittleEndianAndRefusesOutsideTheSpan) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.U8(8), 0x09);
  EXPECT_EQ(r.U16(0), 0x0201);
  EXPECT_EQ(r.U32(5), 0x09080706u);
  EXPECT_EQ(r.U64(1), 0x0908070605040302ull);

  // One byte short of each width at the end, and offsets far past it (no wrap).
  EXPECT_EQ(r.U8(9), 0);
  EXPECT_EQ(r.U16(8), 0);
  EXPECT_EQ(r.U32(6), 0u);
  EXPECT_EQ(r.U64(2), 0u);
  EXPECT_EQ(r.U32(SIZE_MAX - 1), 0u);

  uint32_t v = 0xDEADBEEF;
  EXPECT_FALSE(r.Get(7, &v));
  EXPECT_EQ(v, 0xDEADBEEFu);
  EXPECT_TRUE(r.Get(0, &v));
  EXPECT_EQ(v, 0x04030201u);

  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(r.CopyBytes(6, out, 4));
  EXPECT_EQ(out[0], 'x');
  EXPECT_TRUE(r.CopyBytes(5, out, 4));
  EXPECT_EQ(out[3], 0x09);

  ByteReader sub = r.Sub(4, 4);
  EXPECT_EQ(sub.size(), 4u);
  EXPECT_EQ(sub.U32(0), 0x08070605u);
  EXPECT_EQ(sub.U8(4), 0);  // the sub-span ends where it was cut
  EXPECT_EQ(r.Sub(8, 2).size(), 0u);

  ByteReader empty(nullptr, 100);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.U8(0), 0);
}

}  // namespace
}  // namespace tvo
