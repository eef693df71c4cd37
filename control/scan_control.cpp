#include "control/scan_control.h"

#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "control/drive_tree.h"
#include "control/progress_display.h"
#include "control/result_texts.h"
#include "texts/catalog.h"

namespace tvo {

namespace {

VolumeInfo* DriveOfIndex(Workspace& ws, int driveIndex) {
  std::vector<VolumeInfo>& drives = ws.driveTable;
  if (driveIndex < 0 || static_cast<size_t>(driveIndex) >= drives.size()) return nullptr;
  return &drives[static_cast<size_t>(driveIndex)];
}

// The drive table takes what the job found out about the drive (its engine, its
// geometry), once the job no longer changes it.
void PublishVolume(Workspace& ws, const ScanJob& job) {
  if (VolumeInfo* v = DriveOfIndex(ws, job.DriveIndex()); v && v->driveLetter == job.Letter())
    *v = job.Volume();
}

struct InPass {
  explicit InPass(bool& flag) : flag_(flag) { flag_ = true; }
  ~InPass() { flag_ = false; }
  bool& flag_;
};

// What one of the job's events does beyond the display: boxes, the tree and the list.
struct Applied {
  Workspace& ws;
  ScanJob& job;

  bool FromTree() const { return ws.view.fromTree && ws.tree.scanNode != 0; }
  ITreeSurface& Tree() const { return ws.Ui().Tree(); }
  void ShowFolders() const {
    AddFoundFolders(ws, ws.tree.scanNodeData, ws.tree.scanNode, FolderFill::kLostFolderUpdate);
  }

  void operator()(const TreeUpdate&) const {
    if (FromTree()) ShowFolders();
  }
  void operator()(const FinalTreeUpdate&) const {
    if (FromTree()) ShowFolders();
  }
  void operator()(const EndOfScan&) const {
    if (!FromTree()) return;
    RemoveLastDriveChild(ws);
    if (!job.Scan().LostFolderFound()) AddSecondScanNothingFound(ws, ws.tree.scanNode);
  }
  void operator()(const Notice& n) const {
    ws.Ui().MessageBox(texts::Format(n.text, {n.letter, texts::Get(TextId::kSupportEmail)}),
                       n.icon);
  }
  void operator()(const RootWarning& w) const {
    ws.VolumeNotifier().RootUnreachable(std::string{w.letter, ':', '\\'});
  }
  void operator()(const CollapseDrive&) const {
    if (FromTree()) Tree().Collapse(ws.tree.scanNode);
  }
  void operator()(const FirstScanEnd&) const {
    PublishVolume(ws, job);
    ws.JobShown(false);
    if (FromTree()) {
      AddFoundFolders(ws, ws.tree.scanNodeData, ws.tree.scanNode, FolderFill::kFirstScanEnd);
      ws.Ui().ShowFolder(job.DriveIndex(), 0);
    }
    job.FirstScanShown();
  }
  void operator()(const RemovePlaceholder&) const {
    if (FromTree()) RemoveLastDriveChild(ws);
  }
  template <class Other>
  void operator()(const Other&) const {}
};

// The job's last event: its reports are all shown.
void EndOfJob(Workspace& ws, ScanJob& job) {
  job.Join();
  PublishVolume(ws, job);
  ws.JobShown(true);
}

}  // namespace

bool ScanReporting(Workspace& ws) { return ws.Job() && !ws.view.over; }

bool ScanBusy(Workspace& ws) {
  ScanJob* job = ws.Job();
  return job && !ws.view.over && !job->LostFolderScanReached();
}

bool StartScan(Workspace& ws, const ScanRequest& request) {
  if (!DriveOfIndex(ws, request.driveIndex) || ScanBusy(ws)) return false;
  ws.options.longFileNames = request.longFileNames ? 1 : 0;
  ws.options.probeReading = request.probeReading;
  ws.SetDisplay(request.display);
  ScanJob& job = ws.NewJob(request.driveIndex, request.lostFolderScan);
  ws.tree.driveExpanded = true;
  job.Start();
  return true;
}

bool PollScan(Workspace& ws) {
  ScanJob* job = ws.Job();
  if (!job || ws.view.over) return false;
  // A box shown by an event runs an event loop of its own, in which the window's
  // timer fires again; and while the recover command holds the job, what it
  // reported waits.
  if (ws.view.inPass || job->State() == ScanState::kPaused) return true;
  InPass pass(ws.view.inPass);

  // An event the job adds while this pass runs waits for the next one: a pass
  // ends, however fast the job reports.
  const size_t waiting = job->Events().Size();
  for (size_t taken = 0; taken < waiting; ++taken) {
    std::optional<ProgressEvent> event = job->Events().Pop();
    if (!event) break;
    if (std::holds_alternative<EndOfScan>(*event) && taken != 0) {
      // The end has a pass of its own, after the one that showed the scan's last
      // texts and tree.
      job->Events().PutBack(*event);
      break;
    }
    if (std::holds_alternative<JobEnd>(*event)) {
      EndOfJob(ws, *job);
      return false;
    }
    ShowProgressEvent(ws.Display(), *event, ProgressTexts{job->Letter(), job->Interrupted()});
    std::visit(Applied{ws, *job}, *event);
    // A box's event loop may have run a command that gave the job up.
    if (ws.Job() != job || ws.view.over) return ScanReporting(ws);
  }
  return true;
}

void WaitForScan(Workspace& ws) {
  while (ScanJob* job = ws.Job()) {
    if (!PollScan(ws)) return;
    job->Events().WaitForNews(std::chrono::steady_clock::now() + kProgressInterval);
  }
}

void StopScan(Workspace& ws) {
  if (ScanJob* job = ws.Job()) job->Interrupt();
}

void CancelScan(Workspace& ws) {
  if (ScanJob* job = ws.Job()) job->CancelFirstScan();
}

void EndScan(Workspace& ws) { ws.EndJob(); }

ScanPause::ScanPause(Workspace& ws) : job_(ws.Job()), gate_(ws.Scan().Gate()) {
  if (job_)
    job_->Pause();
  else
    gate_.Pause();
}

ScanPause::~ScanPause() {
  if (job_)
    job_->Resume();
  else
    gate_.Resume();
}

void ScanDrive(Workspace& ws, TreeItem node) {
  ITreeSurface& tree = ws.Ui().Tree();
  const uint32_t data = tree.GetItemData(node);
  if (!IsDriveItemData(data) || DriveOfIndex(ws, static_cast<int>(data) - 2) == nullptr) return;
  const int driveIndex = static_cast<int>(data) - 2;
  if (ScanBusy(ws)) {
    // One scan is started at a time: the request's node stays closed.
    if (node != ws.tree.scanNode) tree.Collapse(node);
    return;
  }
  ShowProgressEvent(ws.Display(), ClearStopCaption{}, {});
  if (!ws.tree.selectNotify) return;

  // The job of the last request stops first; nothing more of it is shown.
  ScanJob& job = ws.NewJob(driveIndex, true);
  ws.view.fromTree = true;
  ws.tree.shownUpTo = 0;

  tree.SelectItem(node);
  if (ws.tree.driveExpanded) tree.Collapse(ws.tree.scanNode);
  ws.tree.driveExpanded = true;
  ws.tree.scanNode = node;
  ws.tree.scanNodeData = data;

  DeleteChildren(ws, node);
  AddPlaceholder(ws, node);
  ws.tree.selectNotify = false;
  tree.SelectItem(tree.GetChild(node));
  ws.tree.selectNotify = true;

  ws.Ui().SetWindowTitle(texts::Format(TextId::kDriveTitle, {job.Letter()}));
  job.Start();
}

void RecoverSelection(Workspace& ws, IScanUi& ui, const RecoverCommand& command) {
  // Nothing of the drive is scanned until its first scan has ended.
  if ((!ws.tree.driveExpanded && !ws.Job()) || ScanBusy(ws)) {
    ui.MessageBox(std::string(texts::Get(TextId::kNotScanned)), MsgIcon::kInformation);
    return;
  }
  ScanPause pause(ws);
  RunRecoverCommand(ws.Scan(), ws.targetCheck, ws.targetFolder, command,
                    [&ui](const RecoverNotice& n) { ui.MessageBox(RecoverNoticeText(n), n.icon); });
}

void RecoverSelectedFiles(Workspace& ws) {
  IScanUi& ui = ws.Ui();
  RecoverCommand command;
  command.selection = [&ui] { return ui.SelectedEntryIndices(); };
  command.chooseTarget = [&ui](std::string& folder) { return ui.RunTargetFolderDialog(folder); };
  RecoverSelection(ws, ui, command);
}

}  // namespace tvo
