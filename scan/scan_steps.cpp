#include "scan/scan_steps.h"

#include <algorithm>

namespace tvo {

FoundEntry SpecialEntry(const VolumeScan& scan, int32_t depth, const char* name) {
  FoundEntry e = scan.m_blankEntry;
  e.depth = depth;
  SetEntryName(e, name);
  return e;
}

void ShowFirstScanProgress(IScanDisplay& d, uint16_t range) {
  for (ProgressBar bar : {ProgressBar::kCommandBar, ProgressBar::kDialog}) {
    if (bar == ProgressBar::kDialog) d.CreateProgressDialog();
    d.SetProgressRange(bar, range, false);
    d.SetProgressStep(bar, 1);
    d.SetProgressPos(bar, 0);
  }
  d.SetHeading("正在搜索已删除的文件...");
  d.SetFirstLabel("已扫描的记录:");
  d.SetSecondLabel("找到的已删除文件:");
}

void BeginSecondScan(VolumeScan& scan) {
  scan.Pump().m_bClearStopPending = 0;
  scan.Pump().m_bSecondScanRunning = 1;
  scan.Pump().m_bShowStopPending = 1;
  scan.Pump().m_bSecondScanFoundFolder = 0;
}

bool StartSecondScanProgress(VolumeScan& scan, uint64_t freeClusters) {
  scan.Pump().m_nProgressRange = static_cast<uint32_t>(std::min<uint64_t>(freeClusters, UINT32_MAX));
  if (freeClusters == 0) {
    const FoundEntry dummy = SpecialEntry(scan, -2, "scan2 dummy");
    ChangeSecondScanTable(scan, [&](FoundEntryTable& t) { t.Add(dummy); });
    scan.Pump().m_bProgressPaused = 0;
    scan.Pump().m_bScanEndTextPending = 1;
    scan.Pump().m_bClearStopPending = 1;
    return false;
  }
  scan.Pump().m_bProgressPaused = 0;
  scan.Pump().m_bProgressRangePending = 1;
  scan.Pump().m_nProgressPos = 0;
  const FoundEntry blank = scan.m_blankEntry;
  ChangeSecondScanTable(scan, [&](FoundEntryTable& t) { t.InsertAt(t.GetSize() - 1, blank); });
  return true;
}

void ShowSecondScanCluster(VolumeScan& scan, uint32_t cluster) {
  scan.m_secondScanGate.PausePoint();
  scan.Pump().m_nCurrentCluster = cluster;
  scan.Pump().m_bClusterTextPending = 1;
}

void StepSecondScanProgress(VolumeScan& scan) {
  ++scan.Pump().m_nProgressPos;
  scan.Pump().m_bProgressPosPending = 1;
}

FoundEntry LostFolderCandidate(const VolumeScan& scan, uint64_t cluster, uint64_t sector) {
  FoundEntry candidate = scan.m_blankEntry;
  candidate.kind = kKindDeletedFolder;
  candidate.depth = 1;
  candidate.attributes = 0x10;
  SetEntryName(candidate, "xxx");
  candidate.role = kRolePlaceholder;
  candidate.startCluster = cluster;
  candidate.startSector = sector;
  return candidate;
}

int64_t PlaceLostFolderCandidate(VolumeScan& scan, const FoundEntry& candidate, bool afterFound) {
  int64_t at = 0;
  ChangeSecondScanTable(scan, [&](FoundEntryTable& t) {
    if (afterFound)
      t.InsertAt(t.GetSize() - 1, candidate);
    else
      t.SetAt(t.GetSize() - 2, candidate);
    at = t.GetSize() - 2;
  });
  return at;
}

void EndSecondScan(VolumeScan& scan) {
  scan.Pump().m_bScanEndTextPending = 1;
  scan.Pump().m_bClearStopPending = 1;
}

}  // namespace tvo
