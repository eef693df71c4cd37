// Steps that the scans of the FAT and exFAT engines take alike: the first scan's
// progress dialog, and the start, the candidate folders and the end of the second
// scan, which probes each free cluster for a lost folder.
#pragma once

#include <cstdint>
#include <mutex>

#include "scan/found_entry.h"
#include "scan/volume_scan.h"

namespace tvo {

// The table changes of the second scan: park at the pause point holding no lock,
// then change the table under its lock.
template <typename F>
void ChangeSecondScanTable(VolumeScan& scan, F&& change) {
  scan.PausePoint();
  std::lock_guard lock(scan.Entries().Mutex());
  change(scan.Entries());
}

// What every first scan does before it reads the volume's folders: the table of
// finds emptied, the scan's blank record made (the one every find starts from) and
// the root record "drive" put at index 0, the command bar's progress at 0.
void BeginFirstScanTable(VolumeScan& scan);

// Appends a record of the role (not kFound) made from the scan's blank record.
void AppendFramingRecord(VolumeScan& scan, EntryRole role);

// Both progress bars (the dialog's created first) over `range` root folders, and
// the dialog's texts.
void ShowFirstScanProgress(IProgressSink& reports, uint16_t range);

// How far a second scan has come: the free clusters it probes, and how many of
// them it has probed.
struct SecondScanProgress {
  uint32_t range = 0;
  uint32_t probed = 0;
};

// A second scan begins: it has found no folder yet.
void BeginSecondScan(VolumeScan& scan);

// Shows the progress range over the free clusters (at most what the range holds)
// and the stop caption, and puts the blank candidate row before the table's last
// record. Without free clusters it appends "scan2 dummy" instead and ends the scan
// visibly, the front end clearing the placeholder and showing the end text as after
// a full scan; it then returns false and there is nothing to probe.
bool StartSecondScanProgress(VolumeScan& scan, uint64_t freeClusters, SecondScanProgress* progress);

// The looked-at cluster, shown as the scan passes it.
void ShowSecondScanCluster(VolumeScan& scan, uint32_t cluster);
// One more free cluster probed.
void StepSecondScanProgress(VolumeScan& scan, SecondScanProgress& progress);

// The placeholder row ("xxx") of a free cluster about to be probed as a folder.
FoundEntry LostFolderCandidate(const VolumeScan& scan, uint64_t cluster, uint64_t sector);

// Puts the candidate in the row before the table's last: a new row after a found
// folder, else over the previous candidate. Returns the candidate's index.
int64_t PlaceLostFolderCandidate(VolumeScan& scan, const FoundEntry& candidate, bool afterFound);

// The second scan is over: the front end shows the end text and clears the stop caption.
void EndSecondScan(VolumeScan& scan);

}  // namespace tvo
