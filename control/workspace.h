// What a front end keeps across scans: the table of finds, the options, the
// scan driver's bookkeeping of the drive tree, the progress pump's signals, the
// current scan of a volume and its second-scan thread. The window and the CLI own
// one each; each test makes its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "fs/engine.h"
#include "os/codepage.h"
#include "os/drive_access.h"
#include "os/drives.h"
#include "os/output_files.h"
#include "scan/display.h"
#include "scan/found_entry_table.h"
#include "scan/pump_signals.h"
#include "scan/user_interface.h"
#include "scan/volume_scan.h"
#include "volume/drive_table.h"
#include "volume/volume_info.h"

namespace tvo {

// How the progress pump ended last.
enum class PumpEnd {
  kNotEnded = 0,  // it runs, or no scan has run yet
  kClosed = 42,   // the window closed
  kEnded = 43,    // it ended itself, or a new scan request or an NTFS scan ended it
};

class Workspace {
 public:
  Workspace();
  // Stops a second scan that runs and waits for its thread.
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // --- where the scans report: the views and boxes, and the progress surfaces
  // (null: none). The current scan and every new one report through them.
  void SetUi(IScanUi* ui);
  void SetDisplay(IScanDisplay* display);
  IScanUi* AttachedUi() const { return m_pUi; }
  IScanDisplay* AttachedDisplay() const { return m_pDisplay; }
  IScanUi& Ui() { return m_scan->Ui(); }
  IScanDisplay& Display() { return m_scan->Display(); }
  // Where the scan control reports on the user-interface thread: each event is
  // shown at once, as the current scan's Reports() shows it.
  IProgressSink& Reports() { return reports_; }

  // --- the drives: the registry of this machine's drives, the drive table made
  // from it, where the table's probe warns (null: stderr) and the check that a
  // target folder lies elsewhere than the scanned drive
  CodePageSet m_codePages;  // the code pages that names and labels are read in
  DriveRegistry m_driveRegistry{m_codePages};
  std::vector<VolumeInfo> m_driveTable;
  IVolumeNotifier* m_pVolumeNotifier = nullptr;
  TargetDriveCheck m_targetCheck{m_driveRegistry};
  IVolumeNotifier& VolumeNotifier();

  // --- the table of finds, and the scan of a volume that fills it
  FoundEntryTable& Entries() { return m_entries; }
  // The current scan: made new for each scan, never null.
  VolumeScan& Scan() { return *m_scan; }
  // Waits for the second-scan thread and replaces the current scan by a new one,
  // with the workspace's options and surfaces.
  VolumeScan& NewScan();
  std::thread m_hSecondScanThread;
  void JoinSecondScan();

  // --- the options
  ScanOptions m_options;
  // trovanto-cli --no-second-scan: every second scan is stopped as a new scan
  // request would stop it, before it probes its first cluster.
  bool m_bStopSecondScanAtStart = false;
  // Command 32819. Returns the new state of the option (the menu's check mark).
  bool OnToggleLongFileNames();

  // What the last first scan came to (the drive's note says when it failed).
  FirstScanResult firstScanResult = FirstScanResult::kScanned;

  // --- the progress pump
  PumpSignals m_pump;
  std::atomic<PumpEnd> m_nPumpExitCode{PumpEnd::kNotEnded};

  // --- the scan driver and the drive tree
  Flag m_bIdle{1};
  int m_nScanRequests = 0;
  int m_nScanDriveItem = 0;
  Flag m_bDriveExpanded{0};
  Flag m_bSecondScanResources{0};  // the last scan request started a second scan
  Flag m_bTreeSelectNotify{0};
  TreeItem m_hScanDriveItem = 0;
  TreeItem m_hContextItem = 0;
  std::atomic<int64_t> m_nTreeShownUpTo{0};
  // The scan's descriptor from udisks2, when this user could not open the drive:
  // held from the scan request until the next one, so that the scan and its
  // recoveries read through it (one password prompt).
  std::shared_ptr<DriveAccess> driveAccess;

  // --- the recover command
  std::string targetFolder;  // at most 399 bytes

  // --- the platform
  Flag m_bPlatformSupported{1};
  // The processor and system checks; warns through the user interface.
  void RunPlatformChecks();

  // Empties the tables and deletes every node of the tree (the new-document command).
  bool OnNewDocument();

 private:
  // Posts to the current scan's Reports(), whichever scan that is at the time.
  struct CurrentScanReports final : IProgressSink {
    explicit CurrentScanReports(Workspace& ws) : ws_(ws) {}
    void Post(const ProgressEvent& e) override { ws_.Scan().Reports().Post(e); }
    Workspace& ws_;
  };
  IScanUi* m_pUi = nullptr;
  IScanDisplay* m_pDisplay = nullptr;
  FoundEntryTable m_entries;
  std::unique_ptr<VolumeScan> m_scan;
  CurrentScanReports reports_{*this};
};

}  // namespace tvo
