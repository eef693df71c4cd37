// The state of one scan of one volume: what it reads, what the engines keep while
// they read it, the scan's options, and where it reports. The scan job
// (control/scan_job.h) makes a new one for each scan and passes it to the engines
// and to recovery; nothing of it outlives the next scan.
//
// Threads: the first scan and the lost-folder scan run on the job's worker, the
// recover command on the user-interface thread. Flags and counters that both read
// are atomics; the table of finds is changed only under its mutex, and the
// lost-folder scan parks at the scan's pause gate when asked to pause.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <typeinfo>
#include <vector>

#include "io/sector_source.h"
#include "os/drives.h"
#include "scan/display.h"
#include "scan/found_entry_table.h"
#include "scan/pause_gate.h"
#include "scan/progress_events.h"
#include "volume/volume_info.h"

namespace tvo {

// What an engine keeps for the length of one scan (its caches, budgets and
// cursors). Each engine derives its own (through the contract's EngineScan) and
// reaches it through EngineStateOf.
struct EngineState {
  virtual ~EngineState() = default;
};

// How a lost-folder scan reads the clusters it probes. kHeadFirst: first the head of
// each cluster (its first sector, at most 512 bytes), for many clusters at a time,
// and the rest only when the head does not already rule the cluster out; the
// default. kWholeCluster: every probed cluster whole; what it finds is the same.
enum class ProbeReading { kHeadFirst, kWholeCluster };

// The options a scan runs with. The front end's workspace keeps them; a change
// (the menu's check mark) holds from the next folder the scan reads.
struct ScanOptions {
  std::atomic<int32_t> longFileNames{1};
  int32_t strictFolderCheck = 1;
  std::atomic<ProbeReading> probeReading{ProbeReading::kHeadFirst};
};

class VolumeScan {
 public:
  // entries: the table of finds the scan fills; drives: the registry through which
  // it opens its drive; options: what it runs with. All belong to the front end's
  // workspace. Until a job attaches its own (SetReports), the scan posts into a queue
  // of its own (OwnEvents).
  VolumeScan(FoundEntryTable& entries, DriveRegistry& drives, const ScanOptions& options);
  ~VolumeScan();
  VolumeScan(const VolumeScan&) = delete;
  VolumeScan& operator=(const VolumeScan&) = delete;

  // --- what is scanned
  VolumeInfo* volume = nullptr;  // the drive, as its scan job probed and analysed it
  int driveIndex = -1;           // its index in the drive table
  std::shared_ptr<SectorSource> source;
  SectorSource* Source() const { return source.get(); }
  DriveRegistry& Drives() { return drives_; }

  // --- what the scans could not read
  // Sectors of the volume's own structures (folders, records, tables) that the scans
  // could not read: what they held is lost to the listing, the rest is read around
  // them. Shown, and put in the JSON, at the end of the scan.
  std::atomic<uint64_t> unreadableSectors{0};

  // --- the options the scan runs with
  const ScanOptions& Options() const { return options_; }

  // --- the walk
  FoundEntry blankEntry{};
  std::atomic<uint64_t> foundEntries{0};
  std::atomic<uint64_t> firstScanEntries{0};
  // The two counters of the scan progress dialog.
  std::atomic<uint64_t> entriesScanned{0};
  std::atomic<uint64_t> deletedFilesFound{0};

  // --- the lost-folder scan
  std::atomic<int32_t> lostFolderScanPrepared{0};

  // --- what a scan asks of the job that runs it
  // The scan is to stop (the first scan cancelled, the lost-folder scan stopped, a
  // new scan request, the window closing).
  bool StopRequested() const { return stop_.stop_requested(); }
  void RequestStop() { stop_.request_stop(); }
  std::stop_token StopToken() const { return stop_.get_token(); }
  // Parks while a pause is asked for (the recover command), holding no lock.
  void PausePoint() { gate_.PausePoint(); }
  PauseGate& Gate() { return gate_; }
  // Where both scans post their events, in order.
  IProgressSink& Reports() { return *reports_; }
  IProgressSink& LostFolderEvents() { return *reports_; }
  void SetReports(IProgressSink* sink) { reports_ = sink ? sink : &ownEvents_; }
  // What the scan posted while no job took its events (tests that run an engine's
  // steps directly read them here).
  ProgressQueue& OwnEvents() { return ownEvents_; }
  // The lost-folder scan put a folder into the table.
  void NoteLostFolderFound() { lostFolderFound_ = true; }
  bool LostFolderFound() const { return lostFolderFound_; }
  void ForgetLostFolderFound() { lostFolderFound_ = false; }

  // --- the table the scan fills
  FoundEntryTable& Entries() { return entries_; }
  const FoundEntryTable& Entries() const { return entries_; }

  // --- the state of the engine that scans the volume
  std::unique_ptr<EngineState> engineState;

 private:
  FoundEntryTable& entries_;
  DriveRegistry& drives_;
  const ScanOptions& options_;
  std::stop_source stop_;
  PauseGate gate_;
  ProgressQueue ownEvents_;
  IProgressSink* reports_ = &ownEvents_;
  std::atomic<bool> lostFolderFound_{false};
};

// The engine's state of type T, made (for the scan) when the scan holds none of that
// type yet: the scan job makes it through the engine before the first scan, and a
// test that calls an engine's steps directly gets it on first use. The first use is
// on the thread that runs the first scan.
template <class T>
T& EngineStateOf(VolumeScan& scan) {
  EngineState* s = scan.engineState.get();
  if (!s || typeid(*s) != typeid(T)) {
    scan.engineState = std::make_unique<T>(scan);
    s = scan.engineState.get();
  }
  return static_cast<T&>(*s);
}

}  // namespace tvo
