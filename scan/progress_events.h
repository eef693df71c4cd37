// What a scan reports, as typed events in the order it happened, posted into an
// IProgressSink: the engines' first and lost-folder scans, and the scan job
// (control/scan_job.h) around them. The job's worker posts them into the job's
// ProgressQueue; the front end (the window from a timer, the command line from its
// wait) drains the queue in the same order on its own thread and shows each event
// (control/progress_display.h) or applies it to the drive tree.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "scan/user_interface.h"
#include "texts/text_id.h"

namespace tvo {

enum class ProgressBar { kCommandBar, kDialog };

// --- The lost-folder scan's events.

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
// goes (with a note when the scan found nothing).
struct EndOfScan {};
// The stop button's caption: "停止" while the scan runs, empty once it has ended.
struct ShowStopCaption {};
struct ClearStopCaption {};

// --- What the first scan and the scan job report. A text is named by its id (the
// catalog, texts/catalog.h, makes the words where it is shown) with its arguments,
// so that an event is a few words, copied without allocating; counts are numbers.

// The status line of the command bar: the text with the drive letter and, where
// the text names one, the file-system family ("FAT", "exFAT", "NTFS": a name that
// lives as long as the program).
struct StatusText {
  TextId text = TextId::kNone;
  char letter = '?';
  std::string_view family;
};
// One bar's range from 0 to `upper`, as a 32-bit range or a 16-bit one.
struct BarRange {
  ProgressBar bar = ProgressBar::kCommandBar;
  uint32_t upper = 0;
  bool range32 = false;
};
struct BarStep {
  ProgressBar bar = ProgressBar::kCommandBar;
  uint32_t step = 1;
};
struct BarPosition {
  ProgressBar bar = ProgressBar::kCommandBar;
  uint32_t pos = 0;
};
// Steps forward on both bars, the command bar's first (the scans step them
// together, once per root folder or record): `times` steps in one event.
struct StepBars {
  uint32_t times = 1;
};
// One record of the NTFS scan looked at, as one event since it comes for each of
// the volume's records: both bars step, the dialog's first count shows `looked`,
// the second `found` when it is given, and the window may paint when `repaint`.
// `times` records in one event (the counts are the last one's).
struct RecordStep {
  uint64_t looked = 0;
  std::optional<uint64_t> found;
  bool repaint = false;
  uint32_t times = 1;
};
// The scan progress dialog, which stands while a first scan runs.
struct OpenProgressDialog {};
// The dialog goes, if it stands.
struct CloseProgressDialog {};
struct Heading {
  TextId text = TextId::kNone;
};
// The dialog's two lines, each a label and a count.
enum class DialogLine { kFirst, kSecond };
struct LineLabel {
  DialogLine line = DialogLine::kFirst;
  TextId text = TextId::kNone;
};
// None: the count is blank.
struct LineCount {
  DialogLine line = DialogLine::kFirst;
  std::optional<uint64_t> count;
};
// The lost-folder scan has started.
struct StartNotice {
  TextId text = TextId::kNone;
};

// --- What the scan job reports of itself, for the front end.

// A box for the user: the text, with the drive letter in its {0} and the support
// address in its {1} where it names them.
struct Notice {
  TextId text = TextId::kNone;
  char letter = '?';
  MsgIcon icon = MsgIcon::kWarning;
};
// The drive's root folder answers no query (the front end's volume notifier).
struct RootWarning {
  char letter = '?';
};
// The scan cannot go on: the drive's node closes.
struct CollapseDrive {};
// The first scan's finds are in the table: the tree and the list show them. The
// lost-folder scan changes the table only once the front end has shown them.
struct FirstScanEnd {};
// The lost-folder scan cannot run: its placeholder node goes.
struct RemovePlaceholder {};
// The job is over: nothing follows.
struct JobEnd {};

using ProgressEvent =
    std::variant<ProgressRange, ProgressPosition, ClusterText, ScanEndText, TreeUpdate,
                 FinalTreeUpdate, EndOfScan, ShowStopCaption, ClearStopCaption, StatusText,
                 BarRange, BarStep, BarPosition, StepBars, RecordStep, OpenProgressDialog,
                 CloseProgressDialog, Heading, LineLabel, LineCount, StartNotice, Notice,
                 RootWarning, CollapseDrive, FirstScanEnd, RemovePlaceholder, JobEnd>;

static_assert(std::is_trivially_copyable_v<ProgressEvent>);

// Where a scan posts what it reports.
struct IProgressSink {
  virtual ~IProgressSink() = default;
  virtual void Post(const ProgressEvent& e) = 0;
};

// Events that only tell how far a scan has come (a position, a count, steps, the
// cluster looked at, a tree update): a newer one of a kind takes the place of the
// older, or adds its steps to it, so that however often a scan posts them, what
// waits stays a few events. Every other event is news: it is kept as posted, and
// stands between the progress before it and after it.
bool IsProgressOnly(const ProgressEvent& e);

// Appends e to the events that wait, or merges it into one of its kind among the
// progress that waits after the last news, where nothing after that one touches
// what e touches (so the result shows the same as applying each in order).
void MergeProgress(std::deque<ProgressEvent>& waiting, const ProgressEvent& e);
// The common case of it, cheaper: e merged into last when both are progress of one
// kind. False (last unchanged) otherwise.
bool MergeIntoLast(ProgressEvent& last, const ProgressEvent& e);

// The queue between a scan's worker and the front end that shows it. Progress is
// merged (MergeProgress), except that a stop caption replaces the other caption not
// yet shown (the newer one holds).
class ProgressQueue final : public IProgressSink {
 public:
  void Post(const ProgressEvent& e) override;
  // Several events in their order, under one lock.
  void PostAll(const std::deque<ProgressEvent>& events);
  // The oldest event, taken out; none when the queue is empty.
  std::optional<ProgressEvent> Pop();
  // Puts an event that the front end took out but may not apply yet back in front.
  void PutBack(const ProgressEvent& e);
  // Forgets every event not yet taken out.
  void Clear();
  // How many events wait.
  size_t Size() const;
  // A copy of what waits, oldest first.
  std::vector<ProgressEvent> Pending() const;

  // Waits until news waits, or progress waits and progressDue has come (progress
  // alone is shown no more often than the front end asks). A post wakes it; it
  // never wakes on a timer while nothing waits.
  void WaitForNews(std::chrono::steady_clock::time_point progressDue);

 private:
  void Add(const ProgressEvent& e);  // under mutex_
  bool NewsWaiting() const;          // under mutex_

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<ProgressEvent> events_;
  int waiters_ = 0;
  size_t news_ = 0;  // how many of events_ are news
};

}  // namespace tvo
