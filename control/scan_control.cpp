#include "control/scan_control.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "control/drive_tree.h"
#include "control/result_texts.h"
#include "control/workspace.h"
#include "fs/engine.h"
#include "fs/registry.h"
#include "os/drive_access.h"
#include "os/drives.h"
#include "scan/scan_steps.h"
#include "texts/catalog.h"
#include "volume/drive_table.h"

namespace tvo {

namespace {

VolumeInfo* DriveOfIndex(Workspace& ws, int driveIndex) {
  std::vector<VolumeInfo>& drives = ws.m_driveTable;
  if (driveIndex < 0 || static_cast<size_t>(driveIndex) >= drives.size()) return nullptr;
  return &drives[static_cast<size_t>(driveIndex)];
}

// "Terminating the progress thread": the pump runs no further pass.
void EndPump(Workspace& ws, PumpEnd exitCode) {
  ws.m_pump.m_bProgressThreadAlive = 0;
  ws.m_nPumpExitCode = exitCode;
}

void WaitForSecondScan(Workspace& ws) { ws.JoinSecondScan(); }

void OpenScanVolume(VolumeScan& scan, const VolumeInfo& v) {
  int err = 0;
  scan.source = std::shared_ptr<SectorSource>(scan.Drives().OpenDrive(v.driveLetter, &err));
}

void ResetProtocolFlags(Workspace& ws) {
  ws.m_pump.m_bSecondScanInterrupted = 0;
  ws.m_pump.m_progressEvents.Clear();
  ws.m_pump.m_bSecondScanCancelled = 0;
}

void StopWhatRuns(Workspace& ws) {
  if (!ws.m_pump.m_bSecondScanFinished) ws.m_pump.m_bSecondScanCancelled = 1;
  ws.Scan().m_bStopSecondScan = 1;
  ws.m_pump.m_bProgressPaused = 1;
  WaitForSecondScan(ws);
  if (ws.m_pump.m_bProgressThreadAlive) EndPump(ws, PumpEnd::kEnded);
}

// The scan could not read its volume: say so, collapse the drive and be ready for
// the next request.
void ReportUnreadableVolume(Workspace& ws, char letter) {
  ws.Reports().Post(BarPosition{ProgressBar::kCommandBar, 0});
  ws.Reports().Post(StatusText{TextId::kDriveUnreachable, letter});
  if (ws.m_hScanDriveItem != 0) ws.Ui().Tree().Collapse(ws.m_hScanDriveItem);
  ws.m_bIdle = 1;
}

// Applies one event of the second scan to the display and then, for a tree
// update, to the tree (the end of the scan is the pump's own step).
void ApplyDrainedEvent(Workspace& ws, const ProgressEvent& e) {
  ShowProgressEvent(ws.Display(), e, ProgressTextsOf(ws.Scan()));
  if (std::holds_alternative<TreeUpdate>(e) || std::holds_alternative<FinalTreeUpdate>(e))
    AddFoundFolders(ws, static_cast<uint32_t>(ws.m_nScanDriveItem), ws.m_hScanDriveItem, true);
}

}  // namespace

void ScanDrive(Workspace& ws, TreeItem node) {
  ITreeSurface& tree = ws.Ui().Tree();
  IProgressSink& reports = ws.Reports();

  const uint32_t data = tree.GetItemData(node);
  if (!IsDriveItemData(data) || DriveOfIndex(ws, static_cast<int>(data) - 2) == nullptr) return;
  const int driveIndex = static_cast<int>(data) - 2;
  if (!ws.m_bIdle) return;
  reports.Post(ClearStopCaption{});
  if (!ws.m_bTreeSelectNotify) return;

  if (++ws.m_nScanRequests > 1) {
    tree.Collapse(node);
    --ws.m_nScanRequests;
    return;
  }

  StopWhatRuns(ws);
  ResetProtocolFlags(ws);

  // A new pump, held until the first scan is done.
  ws.m_pump.m_bPumpHeld = 1;
  ws.m_pump.m_bProgressThreadAlive = 1;
  ws.m_nPumpExitCode = PumpEnd::kNotEnded;
  ws.m_nTreeShownUpTo = 0;

  tree.SelectItem(node);
  if (ws.m_bDriveExpanded) tree.Collapse(ws.m_hScanDriveItem);
  ws.m_bDriveExpanded = 1;
  ws.m_hScanDriveItem = node;

  DeleteChildren(ws, node);
  AddPlaceholder(ws, node);
  ws.m_bTreeSelectNotify = 0;
  tree.SelectItem(tree.GetChild(node));
  ws.m_bTreeSelectNotify = 1;

  VolumeInfo& volume = *DriveOfIndex(ws, driveIndex);
  const char letter = volume.driveLetter;
  ws.Ui().SetDocumentTitle(texts::Format(TextId::kDriveTitle, {letter}));

  // Before anything reads the drive: where this user may not open it, udisks2 is
  // asked once, and every read of the scan and its recoveries goes through what it
  // gives. A refusal holds nothing; the analysis below then meets the refusal.
  ws.driveAccess = AcquireDriveAccess(ws.m_driveRegistry, letter, [&reports] {
                     reports.Post(WaitingForDrive{});
                   }).hold;

  if (ProbeDrive(ws.m_driveRegistry, ws.VolumeNotifier(), std::string{letter, ':', '\\'}, true,
                 volume) == ProbeResult::kUnreachable) {
    reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
    reports.Post(StatusText{TextId::kDriveUnreachable, letter});
    --ws.m_nScanRequests;
    tree.Collapse(ws.m_hScanDriveItem);
    return;
  }

  switch (AnalyzeVolume(ws.m_driveRegistry, volume)) {
    case AnalyzeResult::kNoAccess:
      reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
      ws.Ui().MessageBox(texts::Format(TextId::kAdministratorOnly, {letter}), MsgIcon::kWarning);
      --ws.m_nScanRequests;
      tree.Collapse(ws.m_hScanDriveItem);
      return;
    case AnalyzeResult::kUnsupported:
      reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
      reports.Post(StatusText{TextId::kDriveUnreachable, letter});
      --ws.m_nScanRequests;
      tree.Collapse(ws.m_hScanDriveItem);
      ws.Ui().MessageBox(
          texts::Format(TextId::kUnrecognisedFileSystem, {texts::Get(TextId::kSupportEmail)}),
          MsgIcon::kWarning);
      return;
    case AnalyzeResult::kAnalyzed: break;
  }

  ws.m_bIdle = 0;
  if (!RunFirstScan(ws, driveIndex)) {
    // The allocation table could not be read: nothing was scanned. Leave the
    // program ready for the next request instead of going on as if it had run.
    ReportUnreadableVolume(ws, letter);
    EndPump(ws, PumpEnd::kEnded);
    ws.m_pump.m_bPumpHeld = 0;
    if (ws.m_nScanRequests > 0) --ws.m_nScanRequests;
    return;
  }

  ws.m_bSecondScanResources = 0;
  ws.m_pump.m_bProgressPaused = 0;
  AddFoundFolders(ws, data, node);
  ws.Ui().ShowFolder(driveIndex, 0);

  ws.m_pump.m_bPumpHeld = 0;
  ws.m_pump.m_bSecondScanCancelled = 0;
  ws.m_pump.m_bProgressPaused = 1;

  if (StartSecondScan(ws, driveIndex)) ws.m_bSecondScanResources = 1;
  if (ws.m_nScanRequests > 0) --ws.m_nScanRequests;
}

bool RunFirstScan(Workspace& ws, int driveIndex) {
  VolumeInfo* pv = DriveOfIndex(ws, driveIndex);
  if (pv == nullptr) return false;
  // A new scan: what the last one held of its volume is given back here.
  VolumeScan& scan = ws.NewScan();
  scan.m_pVolume = pv;
  scan.driveIndex = driveIndex;
  ws.m_nScanDriveItem = driveIndex + 2;
  ws.firstScanResult = FirstScanResult::kScanned;

  OpenScanVolume(scan, *pv);
  scan.SizeSectorBuffer(pv->bytesPerSector);
  const Engine* engine = pv->engine;
  if (!engine) {
    // A file system that no engine reads: the table holds its frame only, and the
    // scan reports as a first scan that found nothing.
    BeginFirstScanTable(scan);
    scan.Reports().Post(StatusText{TextId::kFirstScanRunning, pv->driveLetter, "FAT"});
    scan.Reports().Post(StatusText{TextId::kFirstScanDone, pv->driveLetter});
  } else {
    scan.engineState = engine->NewScan(scan);
    // A volume without a lost-folder scan has nothing for the pump to carry.
    if (!engine->HasLostFolderScan() && ws.m_pump.m_bProgressThreadAlive)
      EndPump(ws, PumpEnd::kEnded);
    ws.firstScanResult = EngineScanOf(scan)->RunFirstScan();
    if (ws.firstScanResult == FirstScanResult::kUnreadable) return false;
  }
  scan.m_nFirstScanEntries = scan.m_nFoundEntries.load();
  scan.Reports().Post(BarPosition{ProgressBar::kCommandBar, 0});
  AppendFramingRecord(scan, EntryRole::kTableEnd);
  return true;
}

bool StartSecondScan(Workspace& ws, int driveIndex) {
  VolumeScan& scan = ws.Scan();
  VolumeInfo* pv = DriveOfIndex(ws, driveIndex);
  EngineScan* engineScan = EngineScanOf(scan);
  if (pv == nullptr || !pv->engine || !pv->engine->HasLostFolderScan() || !engineScan) {
    ws.m_bIdle = 1;
    return false;
  }
  scan.m_pVolume = pv;
  OpenScanVolume(scan, *pv);
  if (!engineScan->PrepareLostFolderScan()) {
    // No second scan: say so, take the placeholder away, end the pump and let the
    // user scan again.
    scan.source.reset();
    ReportUnreadableVolume(ws, pv->driveLetter);
    RemoveLastDriveChild(ws);
    EndPump(ws, PumpEnd::kEnded);
    return false;
  }

  scan.m_bSecondScanPrepared = 1;
  // Cleared here rather than in the thread, so that a stop requested between the
  // thread's creation and its first step is not lost.
  ws.m_pump.m_bSecondScanFinished = 0;
  scan.m_bStopSecondScan = 0;
  if (ws.m_bStopSecondScanAtStart) {
    ws.m_pump.m_bSecondScanCancelled = 1;
    scan.m_bStopSecondScan = 1;
  }
  WaitForSecondScan(ws);
  // The gate counts the thread as running from its creation, so that a pause asked
  // for before its first step (the recover command) waits for it to park.
  scan.m_secondScanGate.Enter();
  ws.m_hSecondScanThread = std::thread(SecondScanThreadMain, std::ref(ws), std::ref(scan));

  scan.Reports().Post(StartNotice{TextId::kStartNotice});
  return true;
}

void SecondScanThreadMain(Workspace& ws, VolumeScan& scan) {
  scan.m_secondScanGate.Enter();
  ws.m_pump.m_bSecondScanRunning = 0;
  ws.m_pump.m_bSecondScanFinished = 0;
  ws.m_bIdle = 1;

  if (EngineScan* engineScan = EngineScanOf(scan)) engineScan->RunLostFolderScan();

  scan.m_bStopSecondScan = 0;
  if (!ws.m_pump.m_bSecondScanCancelled) {
    ws.m_pump.m_progressEvents.Post(FinalTreeUpdate{});
    ws.m_pump.m_progressEvents.Post(EndOfScan{});
  }
  ws.m_pump.m_bSecondScanRunning = 0;
  ws.m_pump.m_bSecondScanFinished = 1;
  scan.m_secondScanGate.Leave();
}

bool ProgressPumpAlive(Workspace& ws) { return ws.m_pump.m_bProgressThreadAlive != 0; }

PumpEnd ProgressPumpExitCode(Workspace& ws) { return ws.m_nPumpExitCode; }

bool ProgressPumpPass(Workspace& ws) {
  // Before every event: a paused pump waits (this pass ends; the events wait for
  // the next one), a held or ended one does nothing at all.
  auto blocked = [&ws] {
    return ws.m_pump.m_bProgressPaused || ws.m_pump.m_bPumpHeld ||
           !ws.m_pump.m_bProgressThreadAlive;
  };
  auto result = [&ws] { return ws.m_pump.m_bProgressThreadAlive && !ws.m_pump.m_bPumpHeld; };

  // An event the scan adds while this pass runs waits for the next one: a pass
  // ends, however fast the scan reports.
  const size_t waiting = ws.m_pump.m_progressEvents.Size();
  for (size_t taken = 0; taken < waiting && !blocked(); ++taken) {
    const bool first = taken == 0;
    std::optional<ProgressEvent> event = ws.m_pump.m_progressEvents.Pop();
    if (!event) break;
    if (std::holds_alternative<EndOfScan>(*event)) {
      // The end has a pass of its own, after the one that showed the scan's last
      // texts and tree; a cancelled scan never ends the pump itself (the next
      // request does).
      if (!first || ws.m_pump.m_bSecondScanCancelled) {
        ws.m_pump.m_progressEvents.PutBack(*event);
        break;
      }
      RemoveLastDriveChild(ws);
      if (!ws.m_pump.m_bSecondScanFoundFolder) AddSecondScanNothingFound(ws, ws.m_hScanDriveItem);
      EndPump(ws, PumpEnd::kEnded);
      return false;
    }
    ApplyDrainedEvent(ws, *event);
  }
  return result();
}

void StopScansForClose(Workspace& ws) {
  ws.Scan().m_bStopSecondScan = 1;
  ws.Scan().m_bClosing = 1;
  ws.m_pump.m_bProgressPaused = 1;
  WaitForSecondScan(ws);
  if (ws.m_pump.m_bProgressThreadAlive) EndPump(ws, PumpEnd::kClosed);
}

void StopRunningScan(Workspace& ws) {
  StopWhatRuns(ws);
  ResetProtocolFlags(ws);
}

}  // namespace tvo

namespace tvo {

bool StartScan(Workspace& ws, const ScanRequest& request) {
  ws.m_options.m_bLongFileNames = request.longFileNames ? 1 : 0;
  ws.m_bStopSecondScanAtStart = !request.secondScan;
  ws.m_options.probeReading = request.probeReading;
  ws.SetDisplay(request.display);
  const TreeItem node = DriveNodeOfIndex(ws, request.driveIndex);
  if (node == 0) return false;
  ScanDrive(ws, node);
  // The table holds a finished first scan of the drive: its root record first and
  // the end entry among the last two records (a second scan without free clusters
  // may already have appended the empty-volume record behind it).
  FoundEntryTable& table = ws.Entries();
  std::lock_guard lock(table.Mutex());
  const int64_t n = table.GetSize();
  if (n < 2 || table.GetAt(0).volumeIndex != request.driveIndex) return false;
  for (int64_t i = n - 1; i >= std::max<int64_t>(1, n - 2); --i) {
    if (table[i].role == EntryRole::kTableEnd) return true;
  }
  return false;
}

bool PollScan(Workspace& ws) {
  ProgressPumpPass(ws);
  return ProgressPumpAlive(ws);
}

void WaitForScan(Workspace& ws) {
  using namespace std::chrono_literals;
  // Once the second-scan thread is done, the pump needs a few passes to wind
  // up; a pump that is stuck beyond that must not hang the caller.
  int passesAfterEnd = 0;
  while (ProgressPumpAlive(ws) && passesAfterEnd < 200) {
    ProgressPumpPass(ws);
    if (ws.m_pump.m_bSecondScanFinished) ++passesAfterEnd;
    std::this_thread::sleep_for(15ms);
  }
  ws.JoinSecondScan();
}

void StopScan(Workspace& ws) { StopRunningScan(ws); }

void RecoverSelection(Workspace& ws, IScanUi& ui, const RecoverCommand& command) {
  if (!ws.m_bDriveExpanded) {
    ui.MessageBox(std::string(texts::Get(TextId::kNotScanned)), MsgIcon::kInformation);
    return;
  }
  RunRecoverCommand(ws.Scan(), ws.m_targetCheck, ws.targetFolder, command,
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
