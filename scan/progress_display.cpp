#include "scan/progress_display.h"

#include <string>

#include "scan/volume_scan.h"
#include "texts/catalog.h"

namespace tvo {

namespace {

struct Shown {
  IScanDisplay& d;
  const ProgressTexts& of;

  // The second scan's.
  void operator()(const ProgressRange& e) const {
    d.SetProgressRange(ProgressBar::kCommandBar, e.upper, e.upper >= 65536);
    d.SetProgressStep(ProgressBar::kCommandBar, 1);
    d.SetProgressPos(ProgressBar::kCommandBar, 0);
  }
  void operator()(const ProgressPosition& e) const {
    if (e.pos <= e.upper) d.SetProgressPos(ProgressBar::kCommandBar, e.pos);
  }
  void operator()(const ClusterText& e) const {
    d.SetProgressStatusText(texts::Format(TextId::kSecondScanCluster, {of.letter, e.cluster}));
  }
  void operator()(const ScanEndText&) const {
    d.SetStatusText(texts::Format(
        of.interrupted ? TextId::kSecondScanInterrupted : TextId::kAllScansDone, {of.letter}));
  }
  void operator()(const TreeUpdate&) const {}
  void operator()(const FinalTreeUpdate&) const { d.SetStopCaption(""); }
  void operator()(const EndOfScan&) const {}
  void operator()(const ShowStopCaption&) const {
    d.SetStopCaption(std::string(texts::Get(TextId::kStopCaption)));
  }
  void operator()(const ClearStopCaption&) const { d.SetStopCaption(""); }

  // The first scan's and the control's.
  void operator()(const StatusText& e) const {
    d.SetStatusText(texts::Format(e.text, {e.letter, e.family}));
  }
  void operator()(const BarRange& e) const { d.SetProgressRange(e.bar, e.upper, e.range32); }
  void operator()(const BarStep& e) const { d.SetProgressStep(e.bar, e.step); }
  void operator()(const BarPosition& e) const { d.SetProgressPos(e.bar, e.pos); }
  void operator()(const StepBars&) const {
    d.StepProgress(ProgressBar::kCommandBar);
    d.StepProgress(ProgressBar::kDialog);
  }
  void operator()(const RecordStep& e) const {
    (*this)(StepBars{});
    (*this)(LineCount{DialogLine::kFirst, e.looked});
    if (e.found) (*this)(LineCount{DialogLine::kSecond, e.found});
    if (e.repaint) d.RepaintMainWindow();
  }
  void operator()(const OpenProgressDialog&) const { d.CreateProgressDialog(); }
  void operator()(const CloseProgressDialog&) const {
    if (d.ProgressDialogExists()) d.DestroyProgressDialog();
  }
  void operator()(const Heading& e) const { d.SetHeading(std::string(texts::Get(e.text))); }
  void operator()(const LineLabel& e) const {
    const std::string text(texts::Get(e.text));
    if (e.line == DialogLine::kFirst)
      d.SetFirstLabel(text);
    else
      d.SetSecondLabel(text);
  }
  void operator()(const LineCount& e) const {
    if (!d.ShowsCounts()) return;
    const std::string text = e.count ? std::to_string(*e.count) : std::string();
    if (e.line == DialogLine::kFirst)
      d.SetFirstCount(text);
    else
      d.SetSecondCount(text);
  }
  void operator()(const StartNotice& e) const {
    d.ShowStartNotice(std::string(texts::Get(e.text)));
  }
  void operator()(const WaitingForDrive&) const { d.PaintWhileWaiting(); }
};

}  // namespace

void ShowProgressEvent(IScanDisplay& display, const ProgressEvent& e, const ProgressTexts& texts) {
  std::visit(Shown{display, texts}, e);
}

ProgressTexts ProgressTextsOf(VolumeScan& scan) {
  return {scan.m_pVolume ? scan.m_pVolume->driveLetter : '?',
          scan.Pump().m_bSecondScanInterrupted != 0};
}

void ShownAtOnce::Post(const ProgressEvent& e) {
  // Only the second scan's cluster and end texts take anything of the scan.
  const bool texts =
      std::holds_alternative<ClusterText>(e) || std::holds_alternative<ScanEndText>(e);
  // The default texts' '?' cannot show up for other events, since their overloads don't read the
  // texts; StatusText brings its own letter.
  ShowProgressEvent(scan_.Display(), e, texts ? ProgressTextsOf(scan_) : ProgressTexts{});
}

}  // namespace tvo
