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
  if (a.index() != b.index()) return false;
  if (const auto* c = std::get_if<LineCount>(&a)) return c->line == std::get<LineCount>(b).line;
  if (std::holds_alternative<RecordStep>(a) || std::holds_alternative<StepBars>(a)) return true;
  return PartOf(a) == PartOf(b);
}

// What a progress event changes on a display.
enum Surface : unsigned {
  kBars = 1,
  kFirstCount = 2,
  kSecondCount = 4,
  kStatus = 8,
  kTree = 16,
};

unsigned SurfaceOf(const ProgressEvent& e) {
  return std::visit(
      [](const auto& ev) -> unsigned {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, ProgressPosition> || std::is_same_v<T, StepBars>)
          return kBars;
        else if constexpr (std::is_same_v<T, RecordStep>)
          return kBars | kFirstCount | kSecondCount;
        else if constexpr (std::is_same_v<T, LineCount>)
          return ev.line == DialogLine::kFirst ? kFirstCount : kSecondCount;
        else if constexpr (std::is_same_v<T, ClusterText>)
          return kStatus;
        else if constexpr (std::is_same_v<T, TreeUpdate>)
          return kTree;
        else
          return ~0u;  // news: touches everything
      },
      e);
}

// Takes the newer event e into the older one of its kind.
void MergeInto(ProgressEvent& older, const ProgressEvent& e) {
  if (auto* steps = std::get_if<StepBars>(&older)) {
    steps->times += std::get<StepBars>(e).times;
  } else if (auto* record = std::get_if<RecordStep>(&older)) {
    const RecordStep& newer = std::get<RecordStep>(e);
    record->times += newer.times;
    record->looked = newer.looked;
    if (newer.found) record->found = newer.found;
    record->repaint = record->repaint || newer.repaint;
  } else {
    older = e;  // a position, a count, a cluster text: the newer holds
  }
}

}  // namespace

bool IsProgressOnly(const ProgressEvent& e) {
  return std::holds_alternative<ProgressPosition>(e) || std::holds_alternative<ClusterText>(e) ||
         std::holds_alternative<TreeUpdate>(e) || std::holds_alternative<StepBars>(e) ||
         std::holds_alternative<RecordStep>(e) || std::holds_alternative<LineCount>(e);
}

bool MergeIntoLast(ProgressEvent& last, const ProgressEvent& e) {
  if (last.index() != e.index()) return false;
  if (auto* record = std::get_if<RecordStep>(&last)) {
    const RecordStep& newer = *std::get_if<RecordStep>(&e);
    record->times += newer.times;
    record->looked = newer.looked;
    if (newer.found) record->found = newer.found;
    record->repaint = record->repaint || newer.repaint;
    return true;
  }
  if (!IsProgressOnly(e) || !SameKind(last, e)) return false;
  MergeInto(last, e);
  return true;
}

void MergeProgress(std::deque<ProgressEvent>& waiting, const ProgressEvent& e) {
  if (IsProgressOnly(e)) {
    // Most often the last one waiting is of the kind: a scan posts the same event
    // for each record or cluster.
    if (!waiting.empty() && MergeIntoLast(waiting.back(), e)) return;
    unsigned after = 0;  // what the events after the one looked at touch
    unsigned touches = 0;
    for (auto it = waiting.rbegin(); it != waiting.rend() && IsProgressOnly(*it); ++it) {
      if (SameKind(*it, e)) {
        if (touches == 0) touches = SurfaceOf(e);
        if ((after & touches) == 0) {
          MergeInto(*it, e);
          return;
        }
      }
      after |= SurfaceOf(*it);
    }
  }
  waiting.push_back(e);
}

void ProgressQueue::Add(const ProgressEvent& e) {
  const bool wasEmpty = events_.empty();
  const bool news = !IsProgressOnly(e);
  if (IsStopCaption(e)) {
    // A show still waiting is older than the clear of a scan that has ended and
    // must not put "停止" back; a clear still waiting belongs to an earlier scan.
    news_ -= static_cast<size_t>(std::erase_if(events_, IsStopCaption));
  }
  MergeProgress(events_, e);
  if (news) ++news_;
  if (waiters_ > 0 && (news || wasEmpty)) posted_.notify_all();
}

void ProgressQueue::Post(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  Add(e);
}

void ProgressQueue::PostAll(const std::deque<ProgressEvent>& events) {
  std::lock_guard lock(mutex_);
  for (const ProgressEvent& e : events) Add(e);
}

std::optional<ProgressEvent> ProgressQueue::Pop() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  ProgressEvent e = events_.front();
  events_.pop_front();
  if (!IsProgressOnly(e)) --news_;
  return e;
}

void ProgressQueue::PutBack(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  // One of its kind posted in the meantime is newer and stands.
  if (IsProgressOnly(e) && std::any_of(events_.begin(), events_.end(),
                                       [&e](const ProgressEvent& q) { return SameKind(q, e); }))
    return;
  events_.push_front(e);
  if (!IsProgressOnly(e)) ++news_;
}

void ProgressQueue::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  news_ = 0;
}

size_t ProgressQueue::Size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<ProgressEvent> ProgressQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

bool ProgressQueue::NewsWaiting() const { return news_ > 0; }

void ProgressQueue::WaitForNews(std::chrono::steady_clock::time_point progressDue) {
  std::unique_lock lock(mutex_);
  ++waiters_;
  while (!NewsWaiting()) {
    if (events_.empty()) {
      posted_.wait(lock);
    } else if (std::chrono::steady_clock::now() < progressDue) {
      posted_.wait_until(lock, progressDue);
    } else {
      break;
    }
  }
  --waiters_;
}

}  // namespace tvo
