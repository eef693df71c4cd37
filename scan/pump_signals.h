// The signals between the scans, the progress pump and the recover command: the
// events the second scan posts for the pump to show, the flags of the pump and the
// second scan, and the gate at which the second scan parks when asked to pause.
// The front end's workspace keeps them across scans: a pause asked for before a
// scan's thread starts holds for that thread. The front end's workspace owns one; each scan
// reports into it.
#pragma once

#include <atomic>
#include <cstdint>

#include "scan/pause_gate.h"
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
  PauseGate m_secondScanGate;
};

}  // namespace tvo
