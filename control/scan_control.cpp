#include "control/scan_control.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "control/drive_tree.h"
#include "exfat/exfat_scan.h"
#include "exfat/exfat_volume.h"
#include "fat/fat_io.h"
#include "fat/fat_scan.h"
#include "fat/fat_table.h"
#include "ntfs/ntfs_scan.h"
#include "platform/drive_access.h"
#include "platform/drives.h"
#include "scan/document.h"
#include "volume/analyze.h"
#include "volume/drive_table.h"

namespace tvo {

namespace {

std::atomic<PumpEnd> g_pumpExitCode{PumpEnd::kNotEnded};
std::atomic<bool> g_stopSecondScanAtStart{false};

constexpr const char* kUnrecognisedText =
    "这个驱动器的文件系统无法识别或 \"Trovanto Professional.exe\" 被移动 (或网络连接被断开), "
    "该程序因此无法启动. 关闭该程序并重新启动它. 如果问题仍然存在, 请发送电子邮件到 ";

bool IsFat1216(const std::string& fs) { return fs == "FAT16" || fs == "FAT12"; }

VolumeInfo* DriveOfIndex(CTvoDoc& doc, int driveIndex) {
  std::vector<VolumeInfo>& drives = doc.m_driveTable;
  if (driveIndex < 0 || static_cast<size_t>(driveIndex) >= drives.size()) return nullptr;
  return &drives[static_cast<size_t>(driveIndex)];
}

// "Terminating the progress thread": the pump runs no further pass.
void EndPump(CTvoDoc& doc, PumpEnd exitCode) {
  doc.m_bProgressThreadAlive = 0;
  g_pumpExitCode = exitCode;
}

void WaitForSecondScan(CTvoDoc& doc) {
  if (doc.m_hSecondScanThread.joinable()) doc.m_hSecondScanThread.join();
}

void SetDriveNumbers(CTvoDoc& doc, const VolumeInfo& v) {
  doc.m_nDriveNumber = v.driveLetter - 64;
  doc.m_nDriveIndex = v.driveLetter - 65;
}

void OpenScanVolume(CTvoDoc& doc, const VolumeInfo& v) {
  int err = 0;
  doc.m_hVolume = std::shared_ptr<SectorSource>(doc.m_driveRegistry.OpenDrive(v.driveLetter, &err));
}

void SetBlankEntry(CTvoDoc& doc, int driveIndex) {
  FoundEntry& b = doc.m_blankEntry;
  b.kind = kKindSpecial;
  b.fileSize = 42;
  b.startSector = 123456789;
  b.volumeIndex = driveIndex;
  std::snprintf(b.sizeText, sizeof b.sizeText, "%s", "xxxxxxxxxx");
  b.startCluster = 0;
  b.attributes = 0;
  b.hasFoundChildren = 0;
  b.nothingFoundInside = 0;
  b.orphaned = 0;
  b.ntfsDataFlags = 0;
  b.modified = kNoFileTime;
  b.accessed = kNoFileTime;
  b.role = EntryRole::kFound;
}

void AppendFramingEntry(CTvoDoc& doc, EntryRole role) {
  doc.m_workEntry = RoleEntry(doc.m_blankEntry, role);
  std::lock_guard lock(doc.Entries().Mutex());
  doc.Entries().Add(doc.m_workEntry);
}

// Removes the folder records in which the FAT walk found nothing.
void PurgeEmptyFolders(CTvoDoc& doc) {
  FoundEntryTable& table = doc.Entries();
  std::lock_guard lock(table.Mutex());
  int64_t i = std::min<int64_t>(static_cast<int64_t>(doc.m_nFoundEntries.load()),
                                table.GetSize() - 1);
  for (; i >= 1; --i) {
    if (table.GetAt(i).nothingFoundInside) {
      table.RemoveAt(i);
      if (doc.m_nFoundEntries > 0) --doc.m_nFoundEntries;
    }
  }
}

void ResetProtocolFlags(CTvoDoc& doc) {
  doc.m_bSecondScanInterrupted = 0;
  doc.m_progressEvents.Clear();
  doc.m_bSecondScanCancelled = 0;
}

void StopWhatRuns(CTvoDoc& doc) {
  if (!doc.m_bSecondScanFinished) doc.m_bSecondScanCancelled = 1;
  doc.m_bStopSecondScan = 1;
  doc.m_bProgressPaused = 1;
  WaitForSecondScan(doc);
  if (doc.m_bProgressThreadAlive) EndPump(doc, PumpEnd::kEnded);
}

// The scan could not read its volume: say so, collapse the drive and be ready for
// the next request.
void ReportUnreadableVolume(CTvoDoc& doc, char letter) {
  doc.Reports().Post(BarPosition{ProgressBar::kCommandBar, 0});
  doc.Reports().Post(StatusText{"%c: 无法访问", letter});
  if (doc.m_hScanDriveItem != 0) doc.Ui().Tree().Collapse(doc.m_hScanDriveItem);
  doc.m_bIdle = 1;
}

// Applies one event of the second scan to the display and then, for a tree
// update, to the tree (the end of the scan is the pump's own step).
void ApplyDrainedEvent(CTvoDoc& doc, const ProgressEvent& e) {
  ShowProgressEvent(doc.Display(), e, ProgressTextsOf(doc));
  if (std::holds_alternative<TreeUpdate>(e) || std::holds_alternative<FinalTreeUpdate>(e))
    AddFoundFolders(static_cast<uint32_t>(doc.m_nScanDriveItem), doc.m_hScanDriveItem, true);
}

size_t ClusterMapSize(const VolumeInfo& v) {
  uint64_t tableBytes = static_cast<uint64_t>(v.bytesPerSector) * v.sectorsPerFat;
  uint64_t size = v.fsName == "FAT32" ? tableBytes / 4 + 42 : tableBytes;
  // One byte per cluster is what the scan indexes; a boot sector that claims a
  // larger table gets no larger map, one that claims a smaller one no smaller.
  // Only the clusters on the source are probed, whatever the boot sector claims.
  const uint32_t limit = ClusterLimitOnSource(v);
  uint64_t need = static_cast<uint64_t>(limit) + 42;
  size = std::min(size, need);
  size = std::max<uint64_t>(size, limit);
  return static_cast<size_t>(size);
}

}  // namespace

void ScanDrive(TreeItem node) {
  CTvoDoc& doc = *GetScanDocument();
  ITreeSurface& tree = doc.Ui().Tree();
  IProgressSink& reports = doc.Reports();

  const uint32_t data = tree.GetItemData(node);
  if (!IsDriveItemData(data) || DriveOfIndex(doc, static_cast<int>(data) - 2) == nullptr) return;
  const int driveIndex = static_cast<int>(data) - 2;
  if (!doc.m_bIdle) return;
  reports.Post(ClearStopCaption{});
  if (!doc.m_bTreeSelectNotify) return;

  if (++doc.m_nScanRequests > 1) {
    tree.Collapse(node);
    --doc.m_nScanRequests;
    return;
  }

  StopWhatRuns(doc);
  ResetProtocolFlags(doc);

  // A new pump, held until the first scan is done.
  doc.m_bPumpHeld = 1;
  doc.m_bProgressThreadAlive = 1;
  g_pumpExitCode = PumpEnd::kNotEnded;
  doc.m_nTreeShownUpTo = 0;

  tree.SelectItem(node);
  if (doc.m_bDriveExpanded) tree.Collapse(doc.m_hScanDriveItem);
  doc.m_bDriveExpanded = 1;
  doc.m_hScanDriveItem = node;

  DeleteChildren(node);
  AddPlaceholder(node);
  doc.m_bTreeSelectNotify = 0;
  tree.SelectItem(tree.GetChild(node));
  doc.m_bTreeSelectNotify = 1;

  doc.m_pVolume = DriveOfIndex(doc, driveIndex);
  const char letter = doc.m_pVolume->driveLetter;
  doc.Ui().SetDocumentTitle(std::string("驱动器") + letter + " ");

  // Before anything reads the drive: where this user may not open it, udisks2 is
  // asked once, and every read of the scan and its recoveries goes through what it
  // gives. A refusal holds nothing; the analysis below then meets the refusal.
  doc.m_hDriveAccess =
      AcquireDriveAccess(doc.m_driveRegistry, letter, [&reports] { reports.Post(WaitingForDrive{}); }).hold;

  if (ProbeDrive(doc.m_driveRegistry, doc.VolumeNotifier(), std::string{letter, ':', '\\'}, true,
                 *doc.m_pVolume) == ProbeResult::kUnreachable) {
    reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
    reports.Post(StatusText{"%c: 无法访问", letter});
    --doc.m_nScanRequests;
    tree.Collapse(doc.m_hScanDriveItem);
    return;
  }

  switch (AnalyzeVolume(doc.m_driveRegistry, *doc.m_pVolume)) {
    case AnalyzeResult::kNoAccess:
      reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
      doc.Ui().MessageBox(WithLetter("只有管理员能够在驱动器 %c: 上搜索已删除的文件", letter),
                          MsgIcon::kWarning);
      --doc.m_nScanRequests;
      tree.Collapse(doc.m_hScanDriveItem);
      return;
    case AnalyzeResult::kUnsupported:
      reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
      reports.Post(StatusText{"%c: 无法访问", letter});
      --doc.m_nScanRequests;
      tree.Collapse(doc.m_hScanDriveItem);
      doc.Ui().MessageBox(std::string(kUnrecognisedText) + kSupportEmail + ".",
                          MsgIcon::kWarning);
      return;
    case AnalyzeResult::kAnalyzed:
      break;
  }

  doc.m_bIdle = 0;
  if (!RunFirstScan(driveIndex)) {
    // The allocation table could not be read: nothing was scanned. Leave the
    // program ready for the next request instead of going on as if it had run.
    ReportUnreadableVolume(doc, letter);
    EndPump(doc, PumpEnd::kEnded);
    doc.m_bPumpHeld = 0;
    if (doc.m_nScanRequests > 0) --doc.m_nScanRequests;
    return;
  }

  doc.m_bSecondScanResources = 0;
  doc.m_bProgressPaused = 0;
  AddFoundFolders(data, node);
  doc.Ui().ShowFolder(driveIndex, 0);

  doc.m_bPumpHeld = 0;
  doc.m_bSecondScanCancelled = 0;
  doc.m_bProgressPaused = 1;

  if (StartSecondScan(driveIndex)) doc.m_bSecondScanResources = 1;
  if (doc.m_nScanRequests > 0) --doc.m_nScanRequests;
}

bool RunFirstScan(int driveIndex) {
  CTvoDoc& doc = *GetScanDocument();
  IProgressSink& reports = doc.Reports();
  if (doc.m_pVolume == nullptr) doc.m_pVolume = DriveOfIndex(doc, driveIndex);
  if (doc.m_pVolume == nullptr) return false;
  VolumeInfo& v = *doc.m_pVolume;

  EntriesScanned = 0;
  DeletedFilesFound = 0;
  doc.m_nScanDriveItem = driveIndex + 2;
  doc.m_nReadErrors = 0;
  SetDriveNumbers(doc, v);

  doc.ReleaseVolume();
  doc.m_strFileSystem = v.fsName;
  const std::string fs = v.fsName;
  const bool fat = IsFatName(fs);
  const bool exfat = IsExfatName(fs);

  if (fat && (!AllocateFatCopy(v) || !LoadFatCopy(v.activeFat, v))) {
    if (IsFat1216(fs)) doc.m_pFatCopy.reset();
    return false;
  }
  OpenScanVolume(doc, v);
  doc.SizeSectorBuffer(v.bytesPerSector);
  // exFAT's allocation bitmap stands where FAT's table copy stands: without it
  // nothing can be told free, and nothing is scanned.
  ResetDocumentExfatVolume();
  if (exfat && !DocumentExfatVolume()) {
    doc.m_hVolume.reset();
    return false;
  }

  {
    std::lock_guard lock(doc.Entries().Mutex());
    doc.Entries().RemoveAll();
  }
  doc.m_pRestoreTempList->RemoveAll();
  doc.m_bRestoreTempListed = 0;

  SetBlankEntry(doc, driveIndex);
  AppendFramingEntry(doc, EntryRole::kDriveRoot);

  doc.m_nFoundEntries = 0;
  doc.m_bWalkFound = 0;

  reports.Post(BarPosition{ProgressBar::kCommandBar, 0});
  if (fs != "NTFS") reports.Post(StatusText{"%c: 首次 FAT 扫描正在进行...", v.driveLetter});
  doc.m_bSecondScanMode = 0;

  if (fat) {
    WalkFatFolder(0, 0);
    reports.Post(CloseProgressDialog{});
  } else if (exfat) {
    ScanExfatVolume();
    reports.Post(CloseProgressDialog{});
  } else if (fs == "NTFS") {
    if (doc.m_bProgressThreadAlive) EndPump(doc, PumpEnd::kEnded);  // an NTFS volume has no second scan
    const NtfsScanResult status = ScanNtfsVolume(v);
    if (status == NtfsScanResult::kScanned) reports.Post(CloseProgressDialog{});
  }

  if (fat) PurgeEmptyFolders(doc);
  doc.m_nFirstScanEntries = doc.m_nFoundEntries.load();

  reports.Post(StatusText{fs == "NTFS" ? "%c: NTFS 扫描完成." : "%c: 的首次扫描完成.", v.driveLetter});
  reports.Post(BarPosition{ProgressBar::kCommandBar, 0});

  if (fat || exfat) {
    doc.m_hVolume.reset();
    if (IsFat1216(fs)) doc.m_pFatCopy.reset();
  }
  if (exfat) ResetDocumentExfatVolume();
  AppendFramingEntry(doc, EntryRole::kTableEnd);
  return true;
}

bool StartSecondScan(int driveIndex) {
  CTvoDoc& doc = *GetScanDocument();
  VolumeInfo* pv = DriveOfIndex(doc, driveIndex);
  if (pv == nullptr || !(IsFatName(pv->fsName) || IsExfatName(pv->fsName))) {
    doc.m_bIdle = 1;
    return false;
  }
  doc.m_pVolume = pv;
  VolumeInfo& v = *pv;
  SetDriveNumbers(doc, v);
  const bool exfat = IsExfatName(v.fsName);

  if (exfat) {
    OpenScanVolume(doc, v);
    if (!DocumentExfatVolume()) {
      doc.m_hVolume.reset();
      ReportUnreadableVolume(doc, v.driveLetter);
      RemoveLastDriveChild();
      EndPump(doc, PumpEnd::kEnded);
      return false;
    }
  } else if (!AllocateFatCopy(v) || !LoadFatCopy(v.activeFat, v)) {
    if (IsFat1216(v.fsName)) doc.m_pFatCopy.reset();
    // No second scan: say so, take the placeholder away, end the pump and let
    // the user scan again.
    ReportUnreadableVolume(doc, v.driveLetter);
    RemoveLastDriveChild();
    EndPump(doc, PumpEnd::kEnded);
    return false;
  }
  if (!exfat) OpenScanVolume(doc, v);

  doc.m_bSecondScanMode = 1;
  {
    std::lock_guard lock(doc.Entries().Mutex());
    if (exfat) {
      MarkExfatFoundFolders(doc.m_nFoundEntries);
    } else {
      doc.m_clusterMap.assign(ClusterMapSize(v), 0);
      MarkFoundFolders(doc.m_nFoundEntries, v);
    }
  }

  doc.m_bSecondScanPrepared = 1;
  // Cleared here rather than in the thread, so that a stop requested between the
  // thread's creation and its first step is not lost.
  doc.m_bSecondScanFinished = 0;
  doc.m_bStopSecondScan = 0;
  if (g_stopSecondScanAtStart) {
    doc.m_bSecondScanCancelled = 1;
    doc.m_bStopSecondScan = 1;
  }
  WaitForSecondScan(doc);
  // The gate counts the thread as running from its creation, so that a pause asked
  // for before its first step (the recover command) waits for it to park.
  doc.m_secondScanGate.Enter();
  doc.m_hSecondScanThread = std::thread(SecondScanThreadMain);

  doc.Reports().Post(StartNotice{kStartNoticeText});
  return true;
}

void SecondScanThreadMain() {
  CTvoDoc& doc = *GetScanDocument();
  doc.m_secondScanGate.Enter();
  doc.m_bSecondScanRunning = 0;
  doc.m_bSecondScanFinished = 0;
  doc.m_bIdle = 1;

  if (doc.m_pVolume != nullptr) {
    if (IsExfatName(doc.m_pVolume->fsName))
      RunExfatSecondScan(*doc.m_pVolume);
    else
      RunSecondScan(*doc.m_pVolume);
  }

  doc.m_bStopSecondScan = 0;
  if (!doc.m_bSecondScanCancelled) {
    doc.m_progressEvents.Post(FinalTreeUpdate{});
    doc.m_progressEvents.Post(EndOfScan{});
  }
  doc.m_bSecondScanRunning = 0;
  doc.m_bSecondScanFinished = 1;
  doc.m_secondScanGate.Leave();
}

bool ProgressPumpAlive() { return GetScanDocument()->m_bProgressThreadAlive != 0; }

PumpEnd ProgressPumpExitCode() { return g_pumpExitCode; }

void SetStopSecondScanAtStart(bool stop) { g_stopSecondScanAtStart = stop; }

bool ProgressPumpPass() {
  CTvoDoc& doc = *GetScanDocument();
  // Before every event: a paused pump waits (this pass ends; the events wait for
  // the next one), a held or ended one does nothing at all.
  auto blocked = [&doc] {
    return doc.m_bProgressPaused || doc.m_bPumpHeld || !doc.m_bProgressThreadAlive;
  };
  auto result = [&doc] { return doc.m_bProgressThreadAlive && !doc.m_bPumpHeld; };

  // An event the scan adds while this pass runs waits for the next one: a pass
  // ends, however fast the scan reports.
  const size_t waiting = doc.m_progressEvents.Size();
  for (size_t taken = 0; taken < waiting && !blocked(); ++taken) {
    const bool first = taken == 0;
    std::optional<ProgressEvent> event = doc.m_progressEvents.Pop();
    if (!event) break;
    if (std::holds_alternative<EndOfScan>(*event)) {
      // The end has a pass of its own, after the one that showed the scan's last
      // texts and tree; a cancelled scan never ends the pump itself (the next
      // request does).
      if (!first || doc.m_bSecondScanCancelled) {
        doc.m_progressEvents.PutBack(*event);
        break;
      }
      RemoveLastDriveChild();
      if (!doc.m_bSecondScanFoundFolder) AddSecondScanNothingFound(doc.m_hScanDriveItem);
      EndPump(doc, PumpEnd::kEnded);
      return false;
    }
    ApplyDrainedEvent(doc, *event);
  }
  return result();
}

void StopScansForClose() {
  CTvoDoc& doc = *GetScanDocument();
  doc.m_bStopSecondScan = 1;
  doc.m_bClosing = 1;
  doc.m_bProgressPaused = 1;
  WaitForSecondScan(doc);
  if (doc.m_bProgressThreadAlive) EndPump(doc, PumpEnd::kClosed);
}

void StopRunningScan() {
  CTvoDoc& doc = *GetScanDocument();
  StopWhatRuns(doc);
  ResetProtocolFlags(doc);
}

}  // namespace tvo
