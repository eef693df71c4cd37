// The signals between the scans and the progress pump: the events the second scan
// posts for the pump to show, and the flags of the pump and the second scan. The front end's workspace owns one; each scan
// reports into it.
#pragma once

#include <atomic>
#include <cstdint>

#include "scan/progress_events.h"

namespace tvo {

using Flag = std::atomic<int32_t>;  // a BOOL shared between threads

struct PumpSignals {
  Flag m_bProgressThreadAlive{0};  // the pump of the current scan runs
  Flag m_bPumpHeld{0};             // the pump is "suspended": no pass runs
  // What the second scan has reported and the pump not yet shown, in order.
  ProgressQueue m_progressEvents;
  Flag m_bSecondScanCancelled{0};
  Flag m_bProgressPaused{0};
  Flag m_bSecondScanFoundFolder{0};
  Flag m_bSecondScanRunning{0};
  Flag m_bSecondScanInterrupted{0};
  Flag m_bSecondScanFinished{1};
};

}  // namespace tvo
