// The queue between the second scan and the progress pump: order, the events that
// replace older ones of their kind, and the stop caption's rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/progress_events.h"
#include "tests/support/queued_events.h"

namespace tvo {
namespace {

std::vector<std::string> Texts(const ProgressQueue& q) {
  std::vector<std::string> out;
  for (const ProgressEvent& e : q.Pending()) out.push_back(test::EventText(e));
  return out;
}

TEST(ProgressQueue, KeepsOrderAndReplacesOlderEventsOfTheirKindInPlace) {
  ProgressQueue q;
  q.Post(ProgressRange{1000});
  // A fast scan while the pump is held: one cluster, one position and one tree
  // update stand for all of them, where the first of each stood.
  for (uint32_t c = 1; c <= 100000; ++c) {
    q.Post(ClusterText{c});
    q.Post(ProgressPosition{c / 2, 1000});
    if (c % 1000 == 0) q.Post(TreeUpdate{});
  }
  q.Post(ScanEndText{});
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"range 1000", "cluster 100000", "pos 50000/1000",
                                                "tree", "end text"}));

  std::optional<ProgressEvent> first = q.Pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(test::EventText(*first), "range 1000");
  // Taken out, a kind is posted anew at the end.
  q.Post(ProgressRange{7});
  EXPECT_EQ(Texts(q).back(), "range 7");
  q.Clear();
  EXPECT_FALSE(q.Pop());
}

TEST(ProgressQueue, TheNewerStopCaptionHolds) {
  ProgressQueue q;
  q.Post(ShowStopCaption{});
  q.Post(ClusterText{5});
  q.Post(ClearStopCaption{});  // the scan ended before the show was applied
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"cluster 5", "stop "}));
  q.Post(ShowStopCaption{});  // a new scan's show drops the old clear
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"cluster 5", "stop 停止"}));
}

TEST(ProgressQueue, EachBarAndEachLineOfTheDialogIsAKindApart) {
  ProgressQueue q;
  q.Post(BarPosition{ProgressBar::kCommandBar, 1});
  q.Post(BarPosition{ProgressBar::kDialog, 2});
  q.Post(LineCount{DialogLine::kFirst, 3});
  q.Post(LineCount{DialogLine::kSecond, std::nullopt});
  q.Post(BarPosition{ProgressBar::kCommandBar, 4});
  q.Post(LineCount{DialogLine::kFirst, 5});
  EXPECT_EQ(Texts(q),
            (std::vector<std::string>{"bar pos 4", "dialog pos 2", "count1 5", "count2 "}));
}

TEST(ProgressQueue, PutBackGoesFirstUnlessANewerOneCame) {
  ProgressQueue q;
  q.Post(EndOfScan{});
  std::optional<ProgressEvent> end = q.Pop();
  q.Post(ClusterText{3});
  q.PutBack(*end);
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"end", "cluster 3"}));
  std::optional<ProgressEvent> again = q.Pop();
  q.Post(EndOfScan{});
  q.PutBack(*again);
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"cluster 3", "end"}));
}

// The cluster and the position come for every probed cluster: a newer one must
// land on the one that waits through every other change of the queue.
TEST(ProgressQueue, PerClusterEventsReplaceTheWaitingOneThroughEveryChange) {
  ProgressQueue q;
  q.Post(ClusterText{1});
  q.Post(ShowStopCaption{});
  q.Post(ProgressPosition{1, 9});
  q.Post(ClearStopCaption{});  // the show is taken out of the middle
  q.Post(ClusterText{2});
  q.Post(ProgressPosition{2, 9});
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"cluster 2", "pos 2/9", "stop "}));

  std::optional<ProgressEvent> cluster = q.Pop();  // the waiting cluster is taken out
  ASSERT_TRUE(cluster);
  EXPECT_EQ(test::EventText(*cluster), "cluster 2");
  q.Post(ClusterText{3});
  q.Post(ProgressPosition{3, 9});
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"pos 3/9", "stop ", "cluster 3"}));

  std::optional<ProgressEvent> position = q.Pop();
  q.PutBack(*position);  // put back in front, it is the waiting one again
  q.Post(ProgressPosition{4, 9});
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"pos 4/9", "stop ", "cluster 3"}));

  q.Clear();
  q.Post(ProgressPosition{5, 9});
  q.Post(ClusterText{5});
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"pos 5/9", "cluster 5"}));
}

}  // namespace
}  // namespace tvo
