// What a front end keeps across scans: the drives, the table of finds, the options,
// the current scan job, the drive tree's bookkeeping of it, and the target folder of
// the recover command. The window and the CLI own one each; each test makes its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/scan_job.h"
#include "fs/engine.h"
#include "os/codepage.h"
#include "os/drives.h"
#include "os/output_files.h"
#include "scan/display.h"
#include "scan/found_entry_table.h"
#include "scan/user_interface.h"
#include "scan/volume_scan.h"
#include "volume/drive_table.h"
#include "volume/volume_info.h"

namespace tvo {

// The drive tree's bookkeeping of the scans it starts (control/drive_tree.h).
struct DriveTreeState {
  bool selectNotify = false;   // a change of the selection lists the folder
  bool driveExpanded = false;  // a drive's node was opened for a scan
  TreeItem scanNode = 0;       // the node of the drive scanned last
  uint32_t scanNodeData = 0;   // its item data: the drive index + 2
  TreeItem contextNode = 0;    // the node right-clicked last
  int64_t shownUpTo = 0;       // the last record of the lost-folder scan the tree shows
};

// How far the front end has shown what the current job reported.
struct JobView {
  bool fromTree = false;  // the job was started from the drive tree: its events change it
  bool over = true;       // everything the job reported has been shown
  bool inPass = false;    // a pass over its events runs (a box inside it must not start another)
};

class Workspace {
 public:
  Workspace();
  // Gives up a job that runs and waits for it.
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // --- where the scans report: the views and boxes, and the progress surfaces
  // (null: none).
  void SetUi(IScanUi* ui) { ui_ = ui; }
  void SetDisplay(IScanDisplay* display) { display_ = display; }
  IScanUi* AttachedUi() const { return ui_; }
  IScanDisplay* AttachedDisplay() const { return display_; }
  IScanUi& Ui();
  IScanDisplay& Display();

  // --- the drives: the registry of this machine's drives, the drive table made
  // from it, where the table's probe warns (null: stderr) and the check that a
  // target folder lies elsewhere than the scanned drive
  CodePageSet codePages;  // the code pages that names and labels are read in
  DriveRegistry driveRegistry{codePages};
  std::vector<VolumeInfo> driveTable;
  IVolumeNotifier* volumeNotifier = nullptr;
  IVolumeNotifier& VolumeNotifier();
  TargetDriveCheck targetCheck{driveRegistry};

  // --- the table of finds, and the scans that fill it
  FoundEntryTable& Entries() { return entries_; }
  // The current job, null before the first scan and after a new document.
  ScanJob* Job() { return job_.get(); }
  // Gives the current job up and makes a new one (not started) of the drive. The
  // table keeps the last job's finds until the new job's first scan begins: the last
  // job is kept until then, and is current again when the new one ends before.
  ScanJob& NewJob(int driveIndex, bool lostFolderScan);
  // Everything the current job reported is shown (its last event, or the end of its
  // first scan): a job kept for its finds goes, or is current again.
  void JobShown(bool ended);
  // Gives the current job up and waits for it; it stays the current one (its finds
  // are kept), its reports are not shown any more.
  void EndJob();
  // The current job's scan; without a job, a scan of no drive.
  VolumeScan& Scan();
  // Drops the current job and puts a new scan of no drive in its place (tests that
  // run an engine's steps directly).
  VolumeScan& NewScan();
  JobView view;

  // --- the options
  ScanOptions options;
  // Command 32819. Returns the new state of the option (the menu's check mark).
  bool ToggleLongFileNames();

  // --- the drive tree
  DriveTreeState tree;

  // --- the recover command
  std::string targetFolder;  // at most 399 bytes

  // --- the platform
  bool platformSupported = true;
  // The processor and system checks; warns through the user interface.
  void RunPlatformChecks();

  // Drops the job, empties the table and deletes every node of the tree (the
  // new-document command).
  bool Clear();

 private:
  IScanUi* ui_ = nullptr;
  IScanDisplay* display_ = nullptr;
  NullTreeSurface nullTree_;
  std::unique_ptr<IScanUi> nullUi_;
  NullScanDisplay nullDisplay_;
  FoundEntryTable entries_;
  std::unique_ptr<VolumeScan> standing_;
  std::unique_ptr<ScanJob> job_;
  std::unique_ptr<ScanJob> kept_;  // the last job whose first scan began
};

}  // namespace tvo
