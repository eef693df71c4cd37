// What the second scan reports while it runs, as typed events in the order it
// happened. The scan's thread posts them into a ProgressQueue; the progress pump,
// on the user-interface thread, takes them out in the same order and applies each
// to the display and the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace tvo {

// The command bar's progress over `upper` free clusters, at its start.
struct ProgressRange {
  uint32_t upper = 0;
};
// The command bar's position; shown only within `upper`, the range it belongs to.
struct ProgressPosition {
  uint32_t pos = 0;
  uint32_t upper = 0;
};
// The cluster the scan looks at, as the progress status text.
struct ClusterText {
  uint32_t cluster = 0;
};
// The scan's end text on the status line ("all scans done" or "interrupted").
struct ScanEndText {};
// The scan found a folder: the tree shows what the table holds beyond what it shows.
struct TreeUpdate {};
// The scan ran to its end: the stop caption goes and the tree is brought up to date.
struct FinalTreeUpdate {};
// The scan is over once everything before it has been shown: the placeholder node
// goes and the pump ends.
struct EndOfScan {};
// The stop button's caption: "停止" while the scan runs, empty once it has ended.
struct ShowStopCaption {};
struct ClearStopCaption {};

using ProgressEvent = std::variant<ProgressRange, ProgressPosition, ClusterText, ScanEndText, TreeUpdate,
                                   FinalTreeUpdate, EndOfScan, ShowStopCaption, ClearStopCaption>;

// Mutex and deque, posted to by the scan's thread and drained by the pump. An event
// replaces one of its kind that has not been taken out yet, in that one's place (a
// newer position or cluster shows instead of the older; a second tree update adds
// nothing to the first), and a stop caption replaces the other caption not yet
// shown (the newer one holds). So the queue never holds two events of one kind,
// however fast the scan runs while the pump is paused or held.
class ProgressQueue {
 public:
  void Post(const ProgressEvent& e);
  // The oldest event, taken out; none when the queue is empty.
  std::optional<ProgressEvent> Pop();
  // Puts an event that the pump took out but may not apply yet back in front.
  void PutBack(const ProgressEvent& e);
  // Forgets every event not yet taken out (a new scan request).
  void Clear();
  // How many events wait.
  size_t Size() const;
  // A copy of what waits, oldest first.
  std::vector<ProgressEvent> Pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<ProgressEvent> events_;
};

}  // namespace tvo
