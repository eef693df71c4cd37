// The three surfaces through which scans report progress: the command bar (status
// line, progress bar, stop button), the scan progress dialog that stands while a
// first scan runs, and the start notice of the lost-folder scan. The window draws
// them, the CLI prints them, tests record them.
#pragma once

#include <cstdint>
#include <string>

#include "scan/progress_events.h"

namespace tvo {

struct IScanDisplay {
  virtual ~IScanDisplay() = default;

  // --- command bar: the status line, the stop button and the progress bar
  virtual void SetStatusText(const std::string& text) = 0;
  // A status text that only tells how far a scan has come (the cluster the second
  // scan probes); the same line as SetStatusText, which a terminal need not keep.
  virtual void SetProgressStatusText(const std::string& text) { SetStatusText(text); }
  virtual void SetStopCaption(const std::string& caption) = 0;
  // From 0 to upper; range32 tells that upper may exceed 16 bits.
  virtual void SetProgressRange(ProgressBar bar, uint32_t upper, bool range32) = 0;
  virtual void SetProgressStep(ProgressBar bar, uint32_t step) = 0;
  virtual void SetProgressPos(ProgressBar bar, uint32_t pos) = 0;
  virtual void StepProgress(ProgressBar bar) = 0;  // by the step; past the end from 0
  // `times` steps at once, as many StepProgress would make them.
  virtual void StepProgressBy(ProgressBar bar, uint32_t times) {
    for (uint32_t i = 0; i < times; ++i) StepProgress(bar);
  }

  // --- scan progress dialog: at most one
  virtual void CreateProgressDialog() = 0;
  virtual bool ProgressDialogExists() const = 0;
  virtual void DestroyProgressDialog() = 0;
  virtual void SetHeading(const std::string& text) = 0;      // the line at the top
  virtual void SetFirstLabel(const std::string& text) = 0;   // first row: what is counted
  virtual void SetFirstCount(const std::string& text) = 0;   // first row: the count
  virtual void SetSecondLabel(const std::string& text) = 0;  // second row: what is counted
  virtual void SetSecondCount(const std::string& text) = 0;  // second row: the count
  // False while the display draws no counts (no dialog open, a terminal that is
  // not interactive): the counts, one per record of a scan, are then not made into
  // text for it at all.
  virtual bool ShowsCounts() const { return true; }

  // --- start notice. The window shows it for 6 s without blocking its event
  // loop; the CLI and the tests take the text and go on.
  virtual void ShowStartNotice(const std::string& text) = 0;

  // A repaint of the main window during a first scan; the window may coalesce.
  virtual void RepaintMainWindow() {}
};

// A display that shows nothing, for callers that need none.
struct NullScanDisplay : IScanDisplay {
  void SetStatusText(const std::string&) override {}
  void SetStopCaption(const std::string&) override {}
  void SetProgressRange(ProgressBar, uint32_t, bool) override {}
  void SetProgressStep(ProgressBar, uint32_t) override {}
  void SetProgressPos(ProgressBar, uint32_t) override {}
  void StepProgress(ProgressBar) override {}
  void CreateProgressDialog() override { exists_ = true; }
  bool ProgressDialogExists() const override { return exists_; }
  void DestroyProgressDialog() override { exists_ = false; }
  void SetHeading(const std::string&) override {}
  void SetFirstLabel(const std::string&) override {}
  void SetFirstCount(const std::string&) override {}
  void SetSecondLabel(const std::string&) override {}
  void SetSecondCount(const std::string&) override {}
  void ShowStartNotice(const std::string&) override {}

 private:
  bool exists_ = false;
};

}  // namespace tvo
