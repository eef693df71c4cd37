#include <gtest/gtest.h>

#include "control/memory_tree.h"

namespace tvo {
namespace {

TEST(MemoryTree, InsertsDeletesAndReportsSelection) {
  MemoryTree t;
  int changes = 0;
  t.onSelectionChanged = [&] { ++changes; };
  TreeItem a = t.InsertItem(0, kTreeLast, "a", 1, 2);
  TreeItem b = t.InsertItem(a, kTreeLast, "b", 3, 0);
  TreeItem d = t.InsertItem(a, kTreeLast, "d", 3, 0);
  t.InsertItem(a, b, "c", 3, 0);  // after b
  t.InsertItem(a, a, "e", 3, 0);  // after a node that is no child: at the end
  EXPECT_EQ(t.InsertItem(99, kTreeLast, "x", 0, 0), 0u);
  EXPECT_EQ(t.Dump(), "a [1/2]\n  b [3/0]\n  c [3/0]\n  d [3/0]\n  e [3/0]\n");
  EXPECT_EQ(t.GetItemText(t.GetLastChild(a)), "e");

  // A deep chain goes with its subtree, and the selection inside it with it.
  TreeItem deep = d;
  for (int i = 0; i < 100000; ++i) deep = t.InsertItem(deep, kTreeLast, "n", 6, 7);
  t.SelectItem(deep);
  EXPECT_EQ(changes, 1);
  t.DeleteItem(d);
  EXPECT_EQ(t.GetSelectedItem(), 0u);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(t.Exists(deep));
  EXPECT_EQ(t.GetNextSibling(t.GetNextSibling(b)), t.GetLastChild(a));
}

}  // namespace
}  // namespace tvo
