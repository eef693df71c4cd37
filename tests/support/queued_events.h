// What a scan has posted and the front end has not shown yet, one line per event,
// for assertions.
#pragma once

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

}  // namespace tvo::test
