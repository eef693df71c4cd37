// The first scan's staged table behaves as FoundEntryTable does.
#include <gtest/gtest.h>

#include <random>

#include "fs/fat/walk_table.h"
#include "scan/found_entry_table.h"

namespace tvo::test {
namespace {

FoundEntry Record(int32_t depth, uint32_t tag) {
  FoundEntry e{};
  e.depth = depth;
  e.startCluster = tag;
  return e;
}

TEST(StagedWalkTable, RandomEditsMatchTheDocumentTable) {
  std::mt19937 r(42);
  StagedWalkTable staged;
  FoundEntryTable plain;
  for (uint32_t step = 0; step < 3000; ++step) {
    const int64_t size = plain.GetSize();
    const uint32_t op = r() % 10;
    if (op < 7 || size == 0) {
      // Mostly near the last insertion, sometimes anywhere, sometimes past the end.
      const int64_t at =
          op == 0 ? size + static_cast<int64_t>(r() % 3) : static_cast<int64_t>(r() % (size + 1));
      const FoundEntry e = Record(static_cast<int32_t>(r() % 5), step);
      ASSERT_TRUE(staged.InsertAt(at, e));
      ASSERT_TRUE(plain.InsertAt(at, e));
    } else if (op < 9) {
      const int64_t at = static_cast<int64_t>(r() % size);
      staged.RemoveAt(at);
      plain.RemoveAt(at);
    } else {
      const int64_t at = static_cast<int64_t>(r() % size);
      staged.Mutable(at).kind = static_cast<int32_t>(step);
      plain[at].kind = static_cast<int32_t>(step);
    }
    ASSERT_EQ(staged.Size(), plain.GetSize());
  }
  for (int64_t i = 0; i < plain.GetSize(); ++i) {
    ASSERT_EQ(staged.At(i).startCluster, plain[i].startCluster) << i;
    ASSERT_EQ(staged.At(i).kind, plain[i].kind) << i;
    ASSERT_EQ(staged.ParentIndex(i), plain.ParentIndex(i)) << i;
  }
  EXPECT_EQ(staged.ParentIndex(-1), 0);
  EXPECT_EQ(staged.ParentIndex(plain.GetSize()), 0);
  const std::vector<FoundEntry> out = staged.TakeRecords();
  ASSERT_EQ(static_cast<int64_t>(out.size()), plain.GetSize());
  EXPECT_EQ(staged.Size(), 0);
}

TEST(StagedWalkTable, ParentOfAFolderOnThePathIsTheFolderAroundIt) {
  StagedWalkTable t;
  const int32_t depths[] = {0, 1, 2, 2, 3, 1, 2};
  for (int32_t d : depths) t.InsertAt(t.Size(), Record(d, 0));
  t.EnterFolder(0);
  t.EnterFolder(1);
  t.EnterFolder(3);
  t.EnterFolder(4);
  EXPECT_EQ(t.ParentIndex(4), 3);
  EXPECT_EQ(t.ParentIndex(3), 1);
  EXPECT_EQ(t.ParentIndex(1), 0);
  EXPECT_EQ(t.ParentIndex(6), 5);  // not on the path: searched
  t.LeaveFolder();
  EXPECT_EQ(t.ParentIndex(4), 3);
}

}  // namespace
}  // namespace tvo::test
