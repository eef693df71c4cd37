/*
 * Checks DecodeRun on hand-written bytes and on lists made by EncodeRuns. A RunCursor carries
 * position, end and current cluster from one call to the next, so a list is decoded by calling
 * again with the same cursor. The cases cover good runs, sparse runs, malformed headers and lists
 * that break off.
 */
#include <gtest/gtest.h>

#include "fs/ntfs/run_list.h"
#include "tests/fs/ntfs/ntfs_builder.h"

namespace tvo::ntfs {
namespace {

// The low digit of the header byte counts the length bytes, the high digit the offset bytes. In 21
// 10 00 FF, one byte gives length 16 and two give the signed little-endian offset FF00, or -256,
// so cluster 1000 becomes 744.
struct RunCase {
  const char* what;
  test::Bytes list;
  int status;
  uint64_t length;
  int64_t clusterChange;  // from a previous cluster of 1000
  size_t consumed;
};

TEST(DecodeRun, HeaderBytes) {
  const RunCase cases[] = {
      {"0x11 forward", {0x11, 0x30, 0x20}, kRunDecoded, 48, 32, 3},
      {"0x11 backward", {0x11, 0x30, 0xE0}, kRunDecoded, 48, -32, 3},
      {"0x21 one back", {0x21, 0x10, 0xFF, 0xFF}, kRunDecoded, 16, -1, 4},
      {"0x21 256 back", {0x21, 0x10, 0x00, 0xFF}, kRunDecoded, 16, -256, 4},
      {"0x01 sparse", {0x01, 0x08}, kRunSparse, 8, 0, 2},
      {"0x09 length too long", {0x09}, kRunBadLength, 0, 0, 1},
      {"0x91 offset too long", {0x91, 0x05}, kRunBadOffset, 5, 0, 2},
      {"all-ones offset",
       {0x81, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       kRunDecoded,
       2,
       -1,
       10},
      {"end", {0x00}, kRunListEnd, 0, 0, 1},
      // bounded by the end of the list's buffer
      {"no terminator", {}, kRunListEnd, 0, 0, 0},
      {"length past end", {0x14, 0x01}, kRunBadLength, 0, 0, 1},
      {"offset past end", {0x21, 0x10, 0xFF}, kRunBadOffset, 16, 0, 2},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunCursor cur;
    cur.end = c.list.size();
    cur.cluster = 1000;
    const int status = DecodeRun(ByteReader(c.list.data(), c.list.size()), cur);
    EXPECT_EQ(status, c.status);
    // The length is compared only for a run that was decoded or is sparse.
    if (status == kRunDecoded || status == kRunSparse) {
      EXPECT_EQ(cur.length, c.length);
    }
    // Sparse runs, bad runs and the list end must leave the cluster at 1000.
    EXPECT_EQ(static_cast<int64_t>(cur.cluster), 1000 + c.clusterChange);
    EXPECT_EQ(cur.pos, c.consumed);
  }
}

TEST(DecodeRun, EndBoundBelowBuffer) {
  // The cursor's end bounds the walk even when the buffer goes on.
  const test::Bytes list = {0x11, 0x30, 0x20, 0x11, 0x10, 0x10, 0x00};
  RunCursor cur;
  // The end covers just the first run, so the valid run behind it must not be decoded.
  cur.end = 3;
  const ByteReader r(list.data(), list.size());
  EXPECT_EQ(DecodeRun(r, cur), kRunDecoded);
  EXPECT_EQ(DecodeRun(r, cur), kRunListEnd);
}

TEST(DecodeRun, EncodedListsRoundTrip) {
  // Clusters here are absolute and -1 marks a sparse run. The run at 70000 is reached from 99, the
  // last real cluster, because the sparse run between them does not move it.
  const std::vector<test::Run> runs = {{48, 100}, {16, 99}, {8, -1}, {300, 70000}, {1, 5}};
  const test::Bytes list = test::EncodeRuns(runs);
  RunCursor cur;
  cur.end = list.size();
  const ByteReader r(list.data(), list.size());
  for (const auto& run : runs) {
    const int st = DecodeRun(r, cur);
    EXPECT_EQ(st, run.lcn < 0 ? kRunSparse : kRunDecoded);
    EXPECT_EQ(cur.length, run.length);
    if (run.lcn >= 0) {
      EXPECT_EQ(static_cast<int64_t>(cur.cluster), run.lcn);
    }
  }
  EXPECT_EQ(DecodeRun(r, cur), kRunListEnd);
}

}  // namespace
}  // namespace tvo::ntfs
