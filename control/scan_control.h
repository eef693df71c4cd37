// The scan driver, the start of the second scan, the second-scan thread and the
// progress pump that carries its events to the user interface.
#pragma once

#include "scan/user_interface.h"

namespace tvo {

// Handles a request to scan the drive of a tree node (expansion, the context
// command, "扫描驱动器 x:").
void ScanDrive(TreeItem node);
bool RunFirstScan(int driveIndex);
bool StartSecondScan(int driveIndex);
void SecondScanThreadMain();

// One pass of the progress pump's steps; the window runs it from a timer every
// 10-20 ms, the CLI from its loop. False once the pump has ended (it ended itself,
// or was ended by a new scan request or on close) or when the pump is held.
bool ProgressPumpPass();
bool ProgressPumpAlive();

// Closing the main window: stops the second scan and ends the pump (exit code 42).
void StopScansForClose();
// Stops a running scan as a new scan request does (the scan driver's steps 5 and
// 6), for the new-document and open commands.
void StopRunningScan();

// How the pump ended last.
enum class PumpEnd {
  kNotEnded = 0,  // it runs, or no scan has run yet
  kClosed = 42,   // the window closed
  kEnded = 43,    // it ended itself, or a new scan request or an NTFS scan ended it
};
PumpEnd ProgressPumpExitCode();

// trovanto-cli --no-second-scan: every second scan from now on is stopped as a
// new scan request would stop it, but before it probes its first cluster, so that
// what the table holds does not depend on timing. Off by default.
void SetStopSecondScanAtStart(bool stop);

// The text of the notice shown when the second scan starts.
inline constexpr const char* kStartNoticeText =
    "程序已经为与用户交流准备就绪.\n现在开始在后台进行扫描以搜索大量的文件.";

}  // namespace tvo
