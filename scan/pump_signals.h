// The signals between the scans and the progress pump: what the workers have to
// show, and the pump's own state. The front end's workspace owns one; each scan
// reports into it.
#pragma once

#include <atomic>
#include <cstdint>

namespace tvo {

using Flag = std::atomic<int32_t>;  // a BOOL shared between threads
using Word = std::atomic<uint32_t>;

struct PumpSignals {
  Flag m_bProgressThreadAlive{0};  // the pump of the current scan runs
  Flag m_bPumpHeld{0};             // the pump is "suspended": no pass runs
  Flag m_bFinishProgress{0};
  Flag m_bClusterTextPending{0};
  Flag m_bScanEndTextPending{0};
  Flag m_bProgressPosPending{0};
  Flag m_bProgressRangePending{0};
  Word m_nProgressRange{0};
  Word m_nCurrentCluster{0};
  Word m_nProgressPos{0};
  Flag m_bSecondScanCancelled{0};
  Flag m_bTreeUpdatePending{0};
  Flag m_bFinalTreeUpdatePending{0};
  Flag m_bProgressPaused{0};
  Flag m_bSecondScanFoundFolder{0};
  Flag m_bShowStopPending{0};
  Flag m_bClearStopPending{0};
  Flag m_bSecondScanRunning{0};
  Flag m_bSecondScanInterrupted{0};
  Flag m_bSecondScanFinished{1};
};

}  // namespace tvo
