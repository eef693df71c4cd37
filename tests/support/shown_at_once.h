// Shows each event on a display as the scan posts it, on the scan's own thread: for
// the tests that run an engine's steps directly and record what the scan shows.
#pragma once

#include "control/progress_display.h"
#include "scan/display.h"
#include "scan/progress_events.h"

namespace tvo::test {

class ShownAtOnce final : public IProgressSink {
 public:
  explicit ShownAtOnce(IScanDisplay& display, char letter = '?')
      : display_(display), letter_(letter) {}
  void Post(const ProgressEvent& e) override { ShowProgressEvent(display_, e, {letter_, false}); }

 private:
  IScanDisplay& display_;
  char letter_;
};

}  // namespace tvo::test
