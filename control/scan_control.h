// The front ends' calls for a scan: the window and the CLI start, poll, pause,
// stop and wait for a scan job (control/scan_job.h) through them alike. A pass over
// the job's events shows each on the workspace's display and, for a scan started
// from the drive tree, applies it to the tree and the list.
//
//   StartScan(ws, request);        // the CLI; the window: ScanDrive(ws, node)
//   while (PollScan(ws)) ...       // the window from a timer; the CLI: WaitForScan(ws)
//   ScanPause pause(ws);           // the recover command
//   StopScan(ws);                  // the stop button
//   CancelScan(ws);                // the progress dialog's Cancel
//   EndScan(ws);                   // a new document, the window closing
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "control/scan_job.h"
#include "control/workspace.h"
#include "recovery/recover_batch.h"
#include "scan/user_interface.h"

namespace tvo {

struct ScanRequest {
  int driveIndex = -1;        // of the drive table
  bool longFileNames = true;  // the long-name option
  // False: the lost-folder scan is stopped before it probes its first cluster and
  // nothing of it is shown, so that what the table holds does not depend on timing.
  bool lostFolderScan = true;
  ProbeReading probeReading = ProbeReading::kHeadFirst;
  IScanDisplay* display = nullptr;  // where the scan shows its progress (null: none)
};

// A front end that waits shows what is only progress this often at most.
inline constexpr auto kProgressInterval = std::chrono::milliseconds(15);

// Starts a scan job of the request's drive without the drive tree. False when the
// drive index is not in the table or a scan is being started (ScanBusy).
bool StartScan(Workspace& ws, const ScanRequest& request);

// One pass over what the current job reported since the last: each event shown and
// applied in order. An event posted during the pass waits for the next one, and the
// end of the lost-folder scan has a pass of its own. False once everything the job
// reported has been shown (or there is no job).
bool PollScan(Workspace& ws);
// The current job has reported what is not shown yet: the window keeps its timer.
bool ScanReporting(Workspace& ws);
// Runs passes until the job has ended and all it reported is shown, waking when it
// posts news or ends (and for its progress every kProgressInterval), never on a
// timer while nothing waits.
void WaitForScan(Workspace& ws);

// A scan is being started: its drive is analysed or its first scan runs, or it
// failed and shows why. New scan requests are refused meanwhile.
bool ScanBusy(Workspace& ws);

// The stop button: interrupts the lost-folder scan, which shows its end.
void StopScan(Workspace& ws);
// The progress dialog's Cancel and Escape: cancels the first scan; the drive's
// node closes, the status line says so and no finds are shown.
void CancelScan(Workspace& ws);
// A new document, the window closing: the job stops, nothing more of it is shown,
// and it is waited for.
void EndScan(Workspace& ws);

// Pauses the current scan for the recover command: the lost-folder scan parks and
// what the job reports waits until the pause ends.
class ScanPause {
 public:
  explicit ScanPause(Workspace& ws);
  ~ScanPause();
  ScanPause(const ScanPause&) = delete;
  ScanPause& operator=(const ScanPause&) = delete;

 private:
  ScanJob* job_;
  PauseGate& gate_;
};

// The drive tree's scan request for a drive's node (its expansion, the context
// command, "扫描驱动器 x:"): the tree shows the placeholder, the window its title,
// and a job scans the drive.
void ScanDrive(Workspace& ws, TreeItem node);

// Recovers what command selects into the folder its chooseTarget gives, with the
// recover command's checks and summary boxes, which go to ui.
void RecoverSelection(Workspace& ws, IScanUi& ui, const RecoverCommand& command);
// The window's recover command: the list's selection and the target folder dialog.
void RecoverSelectedFiles(Workspace& ws);

}  // namespace tvo
