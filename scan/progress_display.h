// The one mapping from a progress event to what a display receives. The pump
// applies the second scan's events through it as it drains them; the first scan's
// and the scan control's go through it at once, through the scan's Reports().
#pragma once

#include "scan/display.h"
#include "scan/progress_events.h"

namespace tvo {

class VolumeScan;

// What the texts of some events take from the scan they belong to, at the moment
// they are shown.
struct ProgressTexts {
  char letter = '?';         // the scanned drive's
  bool interrupted = false;  // the second scan was stopped: its end text says so
};

// Shows one event. Tree updates and the end of the scan change the display only
// in what they show here (the final update clears the stop caption); the pump
// changes the tree after it.
void ShowProgressEvent(IScanDisplay& display, const ProgressEvent& e, const ProgressTexts& texts);

// The texts of the scan.
ProgressTexts ProgressTextsOf(VolumeScan& scan);

// Shows each event on the scan's display as it is posted: the sink of what runs on
// the user-interface thread while the pump is held (the first scan, the scan
// control).
class ShownAtOnce final : public IProgressSink {
 public:
  explicit ShownAtOnce(VolumeScan& scan) : scan_(scan) {}
  void Post(const ProgressEvent& e) override;

 private:
  VolumeScan& scan_;
};

}  // namespace tvo
