/*
 * Turns progress events into short text lines that tests can compare. EventText dispatches on the
 * event's type through std::visit, and both readers use it, so an event reads the same whether it
 * was waiting in a ProgressQueue or was posted to a RecordingSink. The sink converts each event as
 * it arrives and keeps the line, under a mutex that its reader takes too.
 */
#include "tests/support/queued_events.h"

#include "texts/catalog.h"

namespace tvo::test {

namespace {

// One overload per event type that has a line of its own. For its exact type a plain overload is
// preferred to the template at the end.
struct Text {
  std::string operator()(const ProgressRange& e) const {
    return "range " + std::to_string(e.upper);
  }
  std::string operator()(const ProgressPosition& e) const {
    return "pos " + std::to_string(e.pos) + "/" + std::to_string(e.upper);
  }
  std::string operator()(const ClusterText& e) const {
    return "cluster " + std::to_string(e.cluster);
  }
  std::string operator()(const ScanEndText&) const { return "end text"; }
  std::string operator()(const TreeUpdate&) const { return "tree"; }
  std::string operator()(const FinalTreeUpdate&) const { return "final tree"; }
  std::string operator()(const EndOfScan&) const { return "end"; }
  std::string operator()(const ShowStopCaption&) const { return "stop 停止"; }
  std::string operator()(const ClearStopCaption&) const { return "stop "; }
  std::string operator()(const BarPosition& e) const {
    return std::string(e.bar == ProgressBar::kCommandBar ? "bar" : "dialog") + " pos " +
           std::to_string(e.pos);
  }
  std::string operator()(const StepBars& e) const { return "steps " + std::to_string(e.times); }
  std::string operator()(const BarRange& e) const {
    return std::string(e.bar == ProgressBar::kCommandBar ? "bar" : "dialog") + " range " +
           std::to_string(e.upper);
  }
  std::string operator()(const BarStep& e) const {
    return std::string(e.bar == ProgressBar::kCommandBar ? "bar" : "dialog") + " step " +
           std::to_string(e.step);
  }
  std::string operator()(const OpenProgressDialog&) const { return "dialog create"; }
  std::string operator()(const CloseProgressDialog&) const { return "dialog destroy"; }
  // Catalog texts are looked up when the event is converted, so the line follows the language set
  // at that moment.
  std::string operator()(const Heading& e) const {
    return "heading " + std::string(texts::Get(e.text));
  }
  std::string operator()(const LineLabel& e) const {
    return std::string(e.line == DialogLine::kFirst ? "label1 " : "label2 ") +
           std::string(texts::Get(e.text));
  }
  // The letter fills {0} and the family {1}: a pattern "{0}: 首次 {1} 扫描正在进行..." with 'C' and
  // "exFAT" gives "status C: 首次 exFAT 扫描正在进行...".
  std::string operator()(const StatusText& e) const {
    return "status " + texts::Format(e.text, {std::string(1, e.letter), std::string(e.family)});
  }
  // An absent count leaves the trailing blank, "count1 ", which differs from a count of zero,
  // "count1 0".
  std::string operator()(const LineCount& e) const {
    return std::string(e.line == DialogLine::kFirst ? "count1 " : "count2 ") +
           (e.count ? std::to_string(*e.count) : std::string());
  }
  // Catches the remaining alternatives; std::visit needs a call for each one, so without it an
  // event type with no overload above would not compile.
  template <class Other>
  std::string operator()(const Other&) const {
    return "other";
  }
};

}  // namespace

std::string EventText(const ProgressEvent& e) { return std::visit(Text{}, e); }

void RecordingSink::Post(const ProgressEvent& e) {
  std::lock_guard lock(mutex_);
  lines_.push_back(EventText(e));
}

std::vector<std::string> RecordingSink::Lines() const {
  // The copy is made under the lock, so the caller can go through it while another thread goes on
  // posting.
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> QueuedEvents(const ProgressQueue& queue) {
  std::vector<std::string> out;
  for (const ProgressEvent& e : queue.Pending()) out.push_back(EventText(e));
  return out;
}

}  // namespace tvo::test
