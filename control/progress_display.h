// The one mapping from a progress event to what a display receives, with its text
// from the catalog. The front end's pass over a scan's events (control/scan_control.h)
// shows each event through it; the scan job's own events (boxes, the tree's changes,
// the end) show nothing here: the pass applies them itself.
#pragma once

#include "scan/display.h"
#include "scan/progress_events.h"

namespace tvo {

// What the texts of some events take from the scan they belong to, at the moment
// they are shown.
struct ProgressTexts {
  char letter = '?';         // the scanned drive's
  bool interrupted = false;  // the lost-folder scan was stopped: its end text says so
};

// Shows one event. Tree updates and the end of the scan change the display only in
// what they show here (the final update clears the stop caption).
void ShowProgressEvent(IScanDisplay& display, const ProgressEvent& e, const ProgressTexts& texts);

}  // namespace tvo
