#include "scan/progress_events.h"

#include <algorithm>

namespace tvo {

namespace {

bool IsStopCaption(const ProgressEvent& e) {
  return std::holds_alternative<ShowStopCaption>(e) || std::holds_alternative<ClearStopCaption>(e);
}

// Which bar or which line of the dialog an event is about; 0 for the others.
int PartOf(const ProgressEvent& e) {
  return std::visit(
      [](const auto& ev) -> int {
        if constexpr (requires { ev.bar; }) return static_cast<int>(ev.bar);
        if constexpr (requires { ev.line; }) return static_cast<int>(ev.line);
        return 0;
      },
      e);
}

// Of one kind: of one type and, for the events of a bar or a line, of the same one.
bool SameKind(const ProgressEvent& a, const ProgressEvent& b) {
  return a.index() == b.index() && PartOf(a) == PartOf(b);
}

}  // namespace

void ProgressQueue::Post(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  if (IsStopCaption(e)) {
    // A show still waiting is older than the clear of a scan that has ended and
    // must not put "停止" back; a clear still waiting belongs to an earlier scan.
    std::erase_if(events_, IsStopCaption);
    events_.push_back(e);
    return;
  }
  auto same = std::find_if(events_.begin(), events_.end(),
                           [&e](const ProgressEvent& q) { return SameKind(q, e); });
  if (same != events_.end())
    *same = e;
  else
    events_.push_back(e);
}

std::optional<ProgressEvent> ProgressQueue::Pop() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  ProgressEvent e = events_.front();
  events_.pop_front();
  return e;
}

void ProgressQueue::PutBack(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  // One of its kind posted in the meantime is newer and stands.
  if (std::none_of(events_.begin(), events_.end(),
                   [&e](const ProgressEvent& q) { return SameKind(q, e); }))
    events_.push_front(e);
}

void ProgressQueue::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

size_t ProgressQueue::Size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<ProgressEvent> ProgressQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

}  // namespace tvo
