// The queue between a scan's worker and the front end: news kept in order, progress
// merged into its kind where that shows the same, the stop caption's rule, and the
// wait that wakes on what is posted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scan/progress_events.h"
#include "tests/support/queued_events.h"

namespace tvo {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Texts(const ProgressQueue& q) { return test::QueuedEvents(q); }

TEST(ProgressQueue, NewsStaysAsPostedAndProgressMergesBetweenIt) {
  ProgressQueue q;
  q.Post(StatusText{TextId::kFirstScanRunning, 'C', "FAT"});
  q.Post(StatusText{TextId::kFirstScanDone, 'C'});  // news of one kind: both stay
  q.Post(ProgressRange{1000});
  // A fast scan: one cluster, one position and one tree update stand for all of
  // them, where the first of each stood.
  for (uint32_t c = 1; c <= 100000; ++c) {
    q.Post(ClusterText{c});
    q.Post(ProgressPosition{c / 2, 1000});
    if (c % 1000 == 0) q.Post(TreeUpdate{});
  }
  q.Post(ScanEndText{});
  q.Post(ClusterText{7});  // after news: a kind anew
  EXPECT_EQ(Texts(q),
            (std::vector<std::string>{"status C: 首次 FAT 扫描正在进行...",
                                      "status C: 的首次扫描完成.", "range 1000", "cluster 100000",
                                      "pos 50000/1000", "tree", "end text", "cluster 7"}));
  std::optional<ProgressEvent> first = q.Pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<StatusText>(*first).text, TextId::kFirstScanRunning);
  q.Clear();
  EXPECT_FALSE(q.Pop());
}

TEST(ProgressQueue, StepsAddUpAndCountsMergeOnlyWhereNothingLaterTouchesThem) {
  ProgressQueue q;
  q.Post(StepBars{});
  q.Post(LineCount{DialogLine::kFirst, 3});
  q.Post(StepBars{2});  // steps commute with the count between
  q.Post(LineCount{DialogLine::kSecond, 1});
  q.Post(LineCount{DialogLine::kFirst, 4});  // each line a kind apart
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"steps 3", "count1 4", "count2 1"}));

  ProgressQueue r;
  r.Post(RecordStep{5, std::nullopt, false});
  r.Post(RecordStep{6, 2, false});
  r.Post(RecordStep{7, std::nullopt, true});
  // A record step sets the first count: a later count of that line stays after it.
  r.Post(LineCount{DialogLine::kFirst, 99});
  r.Post(RecordStep{8, std::nullopt, false});
  const std::vector<ProgressEvent> waiting = r.Pending();
  ASSERT_EQ(waiting.size(), 3u);
  const RecordStep& merged = std::get<RecordStep>(waiting[0]);
  EXPECT_EQ(merged.times, 3u);
  EXPECT_EQ(merged.looked, 7u);
  EXPECT_EQ(merged.found, std::optional<uint64_t>(2));
  EXPECT_TRUE(merged.repaint);
  EXPECT_EQ(std::get<LineCount>(waiting[1]).count, std::optional<uint64_t>(99));
  EXPECT_EQ(std::get<RecordStep>(waiting[2]).looked, 8u);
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

TEST(ProgressQueue, PutBackGoesFirstUnlessANewerOneCame) {
  ProgressQueue q;
  q.Post(EndOfScan{});
  std::optional<ProgressEvent> end = q.Pop();
  q.Post(ClusterText{3});
  q.PutBack(*end);
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"end", "cluster 3"}));
  std::optional<ProgressEvent> again = q.Pop();
  std::optional<ProgressEvent> cluster = q.Pop();
  q.Post(ClusterText{4});
  q.PutBack(*cluster);  // a newer cluster waits: the older is not put back
  q.PutBack(*again);
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"end", "cluster 4"}));
}

// Each case would hang if the wait did not end; a post from another thread ends it.
TEST(ProgressQueue, WaitForNewsEndsOnNewsOrWhenProgressIsDue) {
  const auto later = std::chrono::steady_clock::now() + 1h;
  ProgressQueue q;
  q.Post(ClusterText{1});
  q.WaitForNews(std::chrono::steady_clock::now());  // progress, and it is due
  q.Post(JobEnd{});
  q.WaitForNews(later);  // news waits
  q.Clear();

  std::thread poster([&q] {
    std::this_thread::sleep_for(20ms);
    q.Post(ClusterText{2});  // progress alone does not end a wait for later
    std::this_thread::sleep_for(20ms);
    q.Post(FirstScanEnd{});
  });
  q.WaitForNews(later);
  poster.join();
  EXPECT_EQ(Texts(q), (std::vector<std::string>{"cluster 2", "other"}));
}

}  // namespace
}  // namespace tvo
