// The scan driver, the start of the second scan, the second-scan thread and the
// progress pump that carries its events to the user interface.
#pragma once

#include <string>
#include <vector>

#include "control/workspace.h"
#include "recovery/recover_batch.h"
#include "scan/user_interface.h"

namespace tvo {

// Handles a request to scan the drive of a tree node (expansion, the context
// command, "扫描驱动器 x:").
void ScanDrive(Workspace& ws, TreeItem node);
// The first scan of the drive, in a new VolumeScan of the workspace.
bool RunFirstScan(Workspace& ws, int driveIndex);
// Starts the second scan of the current scan's drive on its own thread.
bool StartSecondScan(Workspace& ws, int driveIndex);
void SecondScanThreadMain(Workspace& ws, VolumeScan& scan);

// One pass of the progress pump's steps; the window runs it from a timer every
// 10-20 ms, the CLI from its loop. False once the pump has ended (it ended itself,
// or was ended by a new scan request or on close) or when the pump is held.
bool ProgressPumpPass(Workspace& ws);
bool ProgressPumpAlive(Workspace& ws);

// Closing the main window: stops the second scan and ends the pump (exit code 42).
void StopScansForClose(Workspace& ws);
// Stops a running scan as a new scan request does (the scan driver's steps 5 and
// 6), for the new-document and open commands.
void StopRunningScan(Workspace& ws);

// How the pump ended last (PumpEnd, in control/workspace.h).
PumpEnd ProgressPumpExitCode(Workspace& ws);

}  // namespace tvo

namespace tvo {

// --- The front ends' API: the CLI calls it directly, the window through its
// commands (the tree's expansion and the context command end in ScanDrive).

struct ScanRequest {
  int driveIndex = -1;        // of the drive table
  bool longFileNames = true;  // m_bLongFileNames
  // False: the second scan is stopped before it probes its first cluster, so that
  // what the table holds does not depend on timing.
  bool secondScan = true;
  ProbeReading probeReading = ProbeReading::kHeadFirst;
  IScanDisplay* display = nullptr;  // where the scan shows its progress (null: none)
};

// Starts a scan of the request's drive, as a scan request of its tree node does.
// True when its first scan ran (the second, when the volume has one, goes on in
// the background: poll or wait for it).
bool StartScan(Workspace& ws, const ScanRequest& request);
// One pass of the progress pump; false once the scan's pump has ended.
bool PollScan(Workspace& ws);
// Runs the pump until the scan has ended and its second-scan thread is gone.
void WaitForScan(Workspace& ws);
// Stops a scan that runs, as a new scan request would.
void StopScan(Workspace& ws);

// Recovers what command selects into the folder its chooseTarget gives, with the
// recover command's checks and summary boxes, which go to ui.
void RecoverSelection(Workspace& ws, IScanUi& ui, const RecoverCommand& command);
// The window's recover command: the list's selection and the target folder dialog.
void RecoverSelectedFiles(Workspace& ws);

}  // namespace tvo
