// What the scans and the scan control report, as typed events in the order it
// happened, posted into an IProgressSink. The second scan's thread posts into a
// ProgressQueue, which the progress pump, on the user-interface thread, drains in
// the same order; the first scan and the control run on that thread and post into
// a sink that shows each event at once. Either way ShowProgressEvent
// (scan/progress_display.h) is what turns an event into calls of a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "texts/text_id.h"

namespace tvo {

enum class ProgressBar { kCommandBar, kDialog };

// --- The second scan's events, queued.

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

// --- What the first scan and the scan control report. A text is named by its id
// (the catalog, texts/catalog.h, makes the words where it is shown) with its
// arguments, so that an event is a few words, copied without allocating; counts are
// numbers.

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
// One step forward on both bars, the command bar's first (the scans step them
// together, once per root folder or record).
struct StepBars {};
// One record of the NTFS scan looked at, as one event since it comes for each of
// the volume's records: both bars step, the dialog's first count shows `looked`,
// the second `found` when it is given, and the window may paint when `repaint`.
struct RecordStep {
  uint64_t looked = 0;
  std::optional<uint64_t> found;
  bool repaint = false;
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
// The second scan has started.
struct StartNotice {
  TextId text = TextId::kNone;
};
// The scan waits for the system to open the drive (a password prompt may stand):
// the window paints and takes no input.
struct WaitingForDrive {};

using ProgressEvent =
    std::variant<ProgressRange, ProgressPosition, ClusterText, ScanEndText, TreeUpdate,
                 FinalTreeUpdate, EndOfScan, ShowStopCaption, ClearStopCaption, StatusText,
                 BarRange, BarStep, BarPosition, StepBars, RecordStep, OpenProgressDialog,
                 CloseProgressDialog, Heading, LineLabel, LineCount, StartNotice, WaitingForDrive>;

static_assert(std::is_trivially_copyable_v<ProgressEvent>);

// Where a scan posts what it reports.
struct IProgressSink {
  virtual ~IProgressSink() = default;
  virtual void Post(const ProgressEvent& e) = 0;
};

// Mutex and deque, posted to by the scan's thread and drained by the pump. An event
// replaces one of its kind that has not been taken out yet, in that one's place (a
// newer position or cluster shows instead of the older; a second tree update adds
// nothing to the first), and a stop caption replaces the other caption not yet
// shown (the newer one holds). Events of one bar or of one line of the dialog are
// of a kind apart from those of the other. So the queue never holds two events of
// one kind, however fast the scan runs while the pump is paused or held.
class ProgressQueue final : public IProgressSink {
 public:
  void Post(const ProgressEvent& e) override;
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
  // The waiting event of the kinds that the second scan posts for every cluster it
  // probes, or null: a newer one is written into it without a search of the queue.
  // A deque keeps its elements in place when others are added at either end.
  ProgressEvent*& PendingOf(size_t kind);
  void FindPending();

  mutable std::mutex mutex_;
  std::deque<ProgressEvent> events_;
  ProgressEvent* pendingCluster_ = nullptr;
  ProgressEvent* pendingPosition_ = nullptr;
};

}  // namespace tvo
