/*
 * Carries the table of finds and the posted events through the stages of a first and a second
 * scan. BeginFirstScanTable has to run first, since it fills the blank record that later framing
 * rows and candidates are copied from. The second scan keeps a candidate row just before the
 * table's last record and changes the table through ChangeSecondScanTable, which parks before it
 * takes the lock.
 */
#include "scan/scan_steps.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tvo {

namespace {

// Only volumeIndex depends on the scan, so driveIndex must be set before this runs.
void SetBlankEntry(VolumeScan& scan) {
  FoundEntry& b = scan.blankEntry;
  b.kind = kKindSpecial;
  b.fileSize = 42;
  b.startSector = 123456789;
  b.volumeIndex = scan.driveIndex;
  std::snprintf(b.sizeText, sizeof b.sizeText, "%s", "xxxxxxxxxx");
  b.startCluster = 0;
  b.attributes = 0;
  b.hasFoundChildren = 0;
  b.nothingFoundInside = 0;
  b.orphaned = 0;
  b.dataFlags = 0;
  b.modified = kNoFileTime;
  b.accessed = kNoFileTime;
  b.created = kNoFileTime;
  b.role = EntryRole::kFound;
}

}  // namespace

void AppendFramingRecord(VolumeScan& scan, EntryRole role) {
  const FoundEntry e = RoleEntry(scan.blankEntry, role);
  std::lock_guard lock(scan.Entries().Mutex());
  scan.Entries().Add(e);
}

void BeginFirstScanTable(VolumeScan& scan) {
  {
    // The lock ends with this block because AppendFramingRecord takes the same mutex again.
    std::lock_guard lock(scan.Entries().Mutex());
    scan.Entries().RemoveAll();
  }
  SetBlankEntry(scan);
  AppendFramingRecord(scan, EntryRole::kDriveRoot);
  scan.Reports().Post(BarPosition{ProgressBar::kCommandBar, 0});
}

void ShowFirstScanProgress(IProgressSink& reports, uint16_t range) {
  for (ProgressBar bar : {ProgressBar::kCommandBar, ProgressBar::kDialog}) {
    // The dialog has to be open before events address its bar.
    if (bar == ProgressBar::kDialog) reports.Post(OpenProgressDialog{});
    reports.Post(BarRange{bar, range, false});
    reports.Post(BarStep{bar, 1});
    reports.Post(BarPosition{bar, 0});
  }
  reports.Post(Heading{TextId::kDialogHeading});
  reports.Post(LineLabel{DialogLine::kFirst, TextId::kRecordsScanned});
  reports.Post(LineLabel{DialogLine::kSecond, TextId::kDeletedFilesFound});
}

void BeginSecondScan(VolumeScan& scan) { scan.ForgetLostFolderFound(); }

bool StartSecondScanProgress(VolumeScan& scan, uint64_t freeClusters,
                             SecondScanProgress* progress) {
  // A count above 4294967295 is held there instead of wrapping to a small range.
  progress->range = static_cast<uint32_t>(std::min<uint64_t>(freeClusters, UINT32_MAX));
  progress->probed = 0;
  IProgressSink& events = scan.LostFolderEvents();
  if (freeClusters == 0) {
    const FoundEntry dummy = RoleEntry(scan.blankEntry, EntryRole::kEmptyVolume);
    ChangeSecondScanTable(scan, [&](FoundEntryTable& t) { t.Add(dummy); });
    events.Post(ScanEndText{});
    events.Post(ClearStopCaption{});
    return false;
  }
  events.Post(ProgressRange{progress->range});
  events.Post(ShowStopCaption{});
  // The candidates' place, blank until the first free cluster is probed.
  FoundEntry blank = scan.blankEntry;
  blank.depth = 1;
  blank.role = EntryRole::kFolderCandidate;
  // Gives the first PlaceLostFolderCandidate a row to overwrite; the table must already hold a
  // record.
  ChangeSecondScanTable(scan, [&](FoundEntryTable& t) { t.InsertAt(t.GetSize() - 1, blank); });
  return true;
}

void ShowSecondScanCluster(VolumeScan& scan, uint32_t cluster) {
  scan.PausePoint();
  scan.LostFolderEvents().Post(ClusterText{cluster});
}

void StepSecondScanProgress(VolumeScan& scan, SecondScanProgress& progress) {
  ++progress.probed;
  scan.LostFolderEvents().Post(ProgressPosition{progress.probed, progress.range});
}

FoundEntry LostFolderCandidate(const VolumeScan& scan, uint64_t cluster, uint64_t sector) {
  FoundEntry candidate = RoleEntry(scan.blankEntry, EntryRole::kFolderCandidate);
  candidate.kind = kKindDeletedFolder;
  candidate.attributes = 0x10;
  candidate.startCluster = cluster;
  candidate.startSector = sector;
  return candidate;
}

// With 10 records, the last at 9, an insert puts the candidate at 9 and grows the table to 11,
// while an overwrite hits 8; size minus 2 gives the index either way. The overwrite needs at least
// two records.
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
  // StartSecondScanProgress posts the same pair when there are no free clusters.
  scan.LostFolderEvents().Post(ScanEndText{});
  scan.LostFolderEvents().Post(ClearStopCaption{});
}

}  // namespace tvo
