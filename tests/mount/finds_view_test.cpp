/*
 * Checks how names are chosen for listed files, how a view files its nodes under folders, and what
 * open readers and a listener see when it changes. The naming cases go through ChooseNodeName
 * alone; the other tests build a FindsView in memory and query it directly, without a mount. Later
 * calls use the node ids returned by earlier ones, so the order in which nodes are added matters
 * to the expected names, ids and counts.
 */
#include "mount/finds_view.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tvo {
namespace {

TEST(NodeNames, KeptUnlessTheKernelCannotTakeThemOrTheFolderHoldsThem) {
  struct Case {
    std::string listed;
    std::set<std::string> taken;
    std::string shown;
  };
  const std::string longest(kMaxNameBytes, 'n');
  // A name that is not kept becomes TVX_ with the first free number, followed by the old
  // extension: with photo.jpg, TVX_0001.jpg and TVX_0002.jpg taken, photo.jpg ends as
  // TVX_0003.jpg. The explicit length 7 keeps the bytes behind the embedded zero, where a plain
  // literal would end at "a".
  const std::vector<Case> cases = {
      {"IMG_0001.JPG", {}, "IMG_0001.JPG"},
      {"?MG_0001.JPG", {}, "?MG_0001.JPG"},  // a lost first character stays '?'
      {"照片 三月.jpg", {}, "照片 三月.jpg"},
      {"...", {}, "..."},
      {"a\\b:c", {}, "a\\b:c"},
      {longest, {}, longest},
      {"", {}, "TVX_0001"},
      {".", {}, "TVX_0001"},
      {"..", {"TVX_0001"}, "TVX_0002"},
      {"a/b.txt", {}, "TVX_0001.txt"},
      {"x.y/z", {}, "TVX_0001.TVX"},  // the extension holds '/' too
      {std::string("a\0b.doc", 7), {}, "TVX_0001.doc"},
      {longest + ".dat", {}, "TVX_0001.dat"},
      {"photo.jpg", {"photo.jpg"}, "TVX_0001.jpg"},
      {"photo.jpg", {"photo.jpg", "TVX_0001.jpg", "TVX_0002.jpg"}, "TVX_0003.jpg"},
      {"archive.tar.gz", {"archive.tar.gz"}, "TVX_0001.tar.gz"},
      {".hidden", {".hidden"}, "TVX_0001.hidden"},
  };
  for (const Case& c : cases) {
    const std::string shown = ChooseNodeName(
        c.listed, [&](std::string_view n) { return c.taken.contains(std::string(n)); });
    EXPECT_EQ(shown, c.shown) << c.listed.substr(0, 40);
    // Kept and invented names alike have to pass this check.
    EXPECT_TRUE(IsUsableName(shown));
  }
}

TEST(FindsView, FoldersHoldTheirNodesInOrderUnderUniqueNames) {
  FindsView view;
  const NodeId photos = view.AddFolder(kRootNode, "Photos", {});
  const NodeId a = view.AddFile(photos, "a.jpg", 10, {}, std::make_shared<MemoryContent>("x"));
  const NodeId sub = view.AddFolder(photos, "Sub", {}, "一般");
  // The name is already held by a, so the later file gets an invented one and the earlier keeps
  // a.jpg.
  const NodeId again = view.AddFile(photos, "a.jpg", 20, {}, std::make_shared<MemoryContent>("y"));
  ASSERT_NE(photos, kNoNode);
  EXPECT_EQ(view.Lookup(kRootNode, "Photos"), photos);
  EXPECT_EQ(view.Lookup(photos, "a.jpg"), a);
  EXPECT_EQ(view.Lookup(photos, "TVX_0001.jpg"), again);
  EXPECT_EQ(view.Lookup(photos, "missing"), kNoNode);
  EXPECT_EQ(view.Lookup(a, "a.jpg"), kNoNode);
  EXPECT_EQ(view.NameOf(again), "TVX_0001.jpg");
  EXPECT_EQ(view.ParentOf(sub), photos);
  EXPECT_EQ(view.ParentOf(kRootNode), kRootNode);
  EXPECT_EQ(view.ConditionOf(sub), "一般");
  EXPECT_EQ(view.ConditionOf(a), "");
  // Only direct subfolders count: Photos has Sub, while the root has Photos but not Sub.
  EXPECT_EQ(view.Attributes(photos)->subfolders, 1u);
  EXPECT_EQ(view.Attributes(kRootNode)->subfolders, 1u);
  EXPECT_EQ(view.NodeCount(), 5u);
  // Sums the sizes given to AddFile, 10 + 20, not the single byte that each content holds.
  EXPECT_EQ(view.TotalFileBytes(), 30u);

  std::vector<std::string> names;
  auto collect = [&](const ChildEntry& e) {
    names.emplace_back(e.name);
    return names.size() < 2;
  };
  // The result counts the entries handed over, including the one whose callback returned false. It
  // is not a position to resume from: the visit below starts at 1 and also gives 2, for Sub and
  // TVX_0001.jpg.
  EXPECT_EQ(view.VisitChildren(photos, 0, collect), 2u);  // stopped at the second
  EXPECT_EQ(view.VisitChildren(photos, 1,
                               [&](const ChildEntry& e) {
                                 names.emplace_back(e.name);
                                 return true;
                               }),
            2u);
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "Sub", "Sub", "TVX_0001.jpg"}));
  EXPECT_FALSE(view.VisitChildren(a, 0, collect));
  EXPECT_EQ(view.VisitChildren(photos, 9, collect), 0u);

  // Nothing is added under a file, an unknown node, or without content.
  EXPECT_EQ(view.AddFolder(a, "x", {}), kNoNode);
  EXPECT_EQ(view.AddFolder(999, "x", {}), kNoNode);
  EXPECT_EQ(view.AddFile(photos, "x", 1, {}, nullptr), kNoNode);
  EXPECT_EQ(view.NodeCount(), 5u);
}

TEST(FindsView, ReplacedMemoryFileLeavesOpenedContentAlone) {
  FindsView view;
  const NodeId report = view.AddMemoryFile(kRootNode, "report.json", "old", {});
  const NodeId fixed = view.AddFile(kRootNode, "f", 3, {}, std::make_shared<MemoryContent>("abc"));
  // Opened before the replacement, so its size and bytes must stay those of "old".
  const std::optional<OpenedContent> before = view.Open(report);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->replaceable);
  EXPECT_FALSE(view.Open(fixed)->replaceable);
  EXPECT_FALSE(view.Open(kRootNode));

  const FileTime later{1700000000, 5, 1};
  EXPECT_TRUE(view.SetMemoryFileBytes(report, "newer", later));
  // Content given to AddFile cannot be replaced, even when it is held in memory.
  EXPECT_FALSE(view.SetMemoryFileBytes(fixed, "no"));
  EXPECT_FALSE(view.SetMemoryFileBytes(kRootNode, "no"));

  uint8_t buf[8] = {};
  EXPECT_EQ(before->size, 3u);
  EXPECT_EQ(before->content->ReadAt(0, buf).bytes, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "old");
  const std::optional<OpenedContent> after = view.Open(report);
  EXPECT_EQ(after->size, 5u);
  EXPECT_EQ(after->content->ReadAt(1, buf).bytes, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "ewer");
  // A read that starts exactly at the end gives no bytes.
  EXPECT_EQ(after->content->ReadAt(5, buf).bytes, 0u);
  EXPECT_EQ(view.Attributes(report)->times.modified.seconds, later.seconds);
  // The total follows the replacement: 5 bytes of "newer" and 3 of "abc".
  EXPECT_EQ(view.TotalFileBytes(), 8u);
}

// The listener hears of each change once the change can be read.
TEST(FindsView, ListenerIsToldAfterTheChangeStands) {
  // Each callback queries the view it is called from, so the view has to allow reads while it
  // notifies, and what is recorded shows whether the change was already in place.
  struct Recorder : FindsViewListener {
    FindsView* view = nullptr;
    std::vector<std::string> heard;
    void FolderChanged(NodeId folder) override {
      heard.push_back("folder " + std::to_string(folder) + " holds " +
                      std::to_string(view->NodeCount()));
    }
    void ContentChanged(NodeId file) override {
      heard.push_back("file " + std::to_string(file) + " size " +
                      std::to_string(view->Attributes(file)->size));
    }
  } recorder;
  FindsView view;
  recorder.view = &view;
  const NodeId before = view.AddFolder(kRootNode, "before", {});
  view.SetListener(&recorder);
  const NodeId f = view.AddMemoryFile(before, "r", "12", {});
  view.SetMemoryFileBytes(f, "12345");
  view.AddFolder(f, "refused", {});
  view.SetListener(nullptr);
  view.AddFolder(kRootNode, "after", {});
  // The count 3 is the root, "before" and the new "r". The refused folder and the nodes added
  // while no listener was set leave no entry.
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"folder 2 holds 3", "file 3 size 5"}));
}

}  // namespace
}  // namespace tvo
