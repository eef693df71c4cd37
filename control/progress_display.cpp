/*
 * Turns each progress event into calls on an IScanDisplay by visiting the event variant with a
 * short-lived functor. The functor holds only references to the display and to the caller's
 * ProgressTexts, so nothing carries over between events and the display sees them in the order the
 * caller passes them. Handlers with empty bodies stay because std::visit needs an overload for
 * each alternative.
 */
#include "control/progress_display.h"

#include <string>

#include "texts/catalog.h"

namespace tvo {

namespace {

std::string Text(TextId id) { return std::string(texts::Get(id)); }

struct Shown {
  IScanDisplay& d;
  const ProgressTexts& of;

  // The lost-folder scan's.
  void operator()(const ProgressRange& e) const {
    // The last argument turns true at the first value that needs more than 16 bits: 65535 passes
    // false, 65536 true.
    d.SetProgressRange(ProgressBar::kCommandBar, e.upper, e.upper >= 65536);
    d.SetProgressStep(ProgressBar::kCommandBar, 1);
    d.SetProgressPos(ProgressBar::kCommandBar, 0);
  }
  void operator()(const ProgressPosition& e) const {
    // A position past the end is dropped, not clamped: with upper 100, 100 is drawn and 101 leaves
    // the bar where it was.
    if (e.pos <= e.upper) d.SetProgressPos(ProgressBar::kCommandBar, e.pos);
  }
  void operator()(const ClusterText& e) const {
    d.SetProgressStatusText(texts::Format(TextId::kSecondScanCluster, {of.letter, e.cluster}));
  }
  // The interrupted flag alone picks the text, so the caller must have set it before passing this
  // event.
  void operator()(const ScanEndText&) const {
    d.SetStatusText(texts::Format(
        of.interrupted ? TextId::kSecondScanInterrupted : TextId::kAllScansDone, {of.letter}));
  }
  void operator()(const TreeUpdate&) const {}
  void operator()(const FinalTreeUpdate&) const { d.SetStopCaption(""); }
  void operator()(const EndOfScan&) const {}
  void operator()(const ShowStopCaption&) const { d.SetStopCaption(Text(TextId::kStopCaption)); }
  void operator()(const ClearStopCaption&) const { d.SetStopCaption(""); }

  // The first scan's and the job's.
  void operator()(const StatusText& e) const {
    d.SetStatusText(texts::Format(e.text, {e.letter, e.family}));
  }
  void operator()(const BarRange& e) const { d.SetProgressRange(e.bar, e.upper, e.range32); }
  void operator()(const BarStep& e) const { d.SetProgressStep(e.bar, e.step); }
  void operator()(const BarPosition& e) const { d.SetProgressPos(e.bar, e.pos); }
  void operator()(const StepBars& e) const {
    d.StepProgressBy(ProgressBar::kCommandBar, e.times);
    d.StepProgressBy(ProgressBar::kDialog, e.times);
  }
  // Goes through the handlers for bars and counts, so ShowsCounts still decides about the numbers.
  // When found tests false, the second count keeps its previous text.
  void operator()(const RecordStep& e) const {
    (*this)(StepBars{e.times});
    (*this)(LineCount{DialogLine::kFirst, e.looked});
    if (e.found) (*this)(LineCount{DialogLine::kSecond, e.found});
    if (e.repaint) d.RepaintMainWindow();
  }
  void operator()(const OpenProgressDialog&) const { d.CreateProgressDialog(); }
  void operator()(const CloseProgressDialog&) const {
    // A close event without an open dialog does nothing, so a repeated one is harmless.
    if (d.ProgressDialogExists()) d.DestroyProgressDialog();
  }
  void operator()(const Heading& e) const { d.SetHeading(Text(e.text)); }
  void operator()(const LineLabel& e) const {
    if (e.line == DialogLine::kFirst)
      d.SetFirstLabel(Text(e.text));
    else
      d.SetSecondLabel(Text(e.text));
  }
  void operator()(const LineCount& e) const {
    if (!d.ShowsCounts()) return;
    // A missing count blanks the number, while a count of 0 prints "0".
    const std::string text = e.count ? std::to_string(*e.count) : std::string();
    if (e.line == DialogLine::kFirst)
      d.SetFirstCount(text);
    else
      d.SetSecondCount(text);
  }
  void operator()(const StartNotice& e) const { d.ShowStartNotice(Text(e.text)); }

  // The job's own events: the pass over the events applies them.
  void operator()(const Notice&) const {}
  void operator()(const RootWarning&) const {}
  void operator()(const CollapseDrive&) const {}
  void operator()(const FirstScanEnd&) const {}
  void operator()(const RemovePlaceholder&) const {}
  void operator()(const JobEnd&) const {}
};

}  // namespace

void ShowProgressEvent(IScanDisplay& display, const ProgressEvent& e, const ProgressTexts& texts) {
  std::visit(Shown{display, texts}, e);
}

}  // namespace tvo
