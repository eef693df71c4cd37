#include "scan/progress_events.h"

#include <algorithm>
#include <type_traits>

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

template <typename T, size_t I = 0>
constexpr size_t IndexOf() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, ProgressEvent>, T>)
    return I;
  else
    return IndexOf<T, I + 1>();
}

constexpr size_t kClusterKind = IndexOf<ClusterText>();
constexpr size_t kPositionKind = IndexOf<ProgressPosition>();

// The kinds posted for every probed cluster; neither belongs to a bar or a line.
bool IsPerCluster(const ProgressEvent& e) {
  return e.index() == kClusterKind || e.index() == kPositionKind;
}

}  // namespace

ProgressEvent*& ProgressQueue::PendingOf(size_t kind) {
  return kind == kClusterKind ? pendingCluster_ : pendingPosition_;
}

void ProgressQueue::FindPending() {
  pendingCluster_ = pendingPosition_ = nullptr;
  for (ProgressEvent& q : events_)
    if (IsPerCluster(q)) PendingOf(q.index()) = &q;
}

void ProgressQueue::Post(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  if (IsPerCluster(e)) {
    ProgressEvent*& pending = PendingOf(e.index());
    if (!pending) {
      events_.push_back(e);
      pending = &events_.back();
    } else if (e.index() == kClusterKind) {
      std::get<ClusterText>(*pending) = std::get<ClusterText>(e);
    } else {
      std::get<ProgressPosition>(*pending) = std::get<ProgressPosition>(e);
    }
    return;
  }
  if (IsStopCaption(e)) {
    // A show still waiting is older than the clear of a scan that has ended and
    // must not put "停止" back; a clear still waiting belongs to an earlier scan.
    std::erase_if(events_, IsStopCaption);
    FindPending();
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
  if (pendingCluster_ == &events_.front()) pendingCluster_ = nullptr;
  if (pendingPosition_ == &events_.front()) pendingPosition_ = nullptr;
  events_.pop_front();
  return e;
}

void ProgressQueue::PutBack(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  // One of its kind posted in the meantime is newer and stands.
  if (std::none_of(events_.begin(), events_.end(),
                   [&e](const ProgressEvent& q) { return SameKind(q, e); })) {
    events_.push_front(e);
    if (IsPerCluster(e)) PendingOf(e.index()) = &events_.front();
  }
}

void ProgressQueue::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  pendingCluster_ = pendingPosition_ = nullptr;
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
