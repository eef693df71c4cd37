// What a scan has posted and the front end has not shown yet, one line per event,
// for assertions.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "scan/progress_events.h"

namespace tvo::test {

// "range 7", "pos 6/7", "cluster 4095", "end text", "tree", "final tree", "end",
// "stop 停止", "stop "; of the others "bar pos 3", "dialog pos 3", "steps 2",
// "count1 5", "count2 ", and "other".
std::string EventText(const ProgressEvent& e);
// The events waiting in the queue, oldest first.
std::vector<std::string> QueuedEvents(const ProgressQueue& queue);

// Keeps every event posted, in order and unmerged, as EventText lines: what an
// engine's scan reports, for the tests that run an engine's steps directly.
class RecordingSink final : public IProgressSink {
 public:
  void Post(const ProgressEvent& e) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tvo::test
