// One scan of one drive, on a worker thread of its own: the analysis of the drive,
// the engine's first scan and, where the engine has one, its lost-folder scan. The
// job reports only through its queue of typed events (Events()), which the front
// end drains and shows (control/scan_control.h); what the job is doing is one
// explicit state. The front end steers it: it pauses it for the recover command,
// interrupts the lost-folder scan (the stop button), cancels the first scan (the
// progress dialog's Cancel) or gives it up (a new scan request, the window closing).
//
//   idle ─► analysing ─► first scan ─► lost-folder scan ─► done
//              │             │  │            │ ▲
//              ▼             │  ▼            ▼ │
//            failed ◄────────┘ done       paused (the recover command, any time)
//                            cancelled (Cancel, a new request, close)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "fs/engine.h"
#include "os/drive_access.h"
#include "os/drives.h"
#include "scan/found_entry_table.h"
#include "scan/progress_events.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

enum class ScanState : uint8_t {
  kIdle,            // made, not started
  kAnalysing,       // the drive is opened, probed and its boot sector analysed
  kFirstScan,       // the engine's first scan fills the table
  kLostFolderScan,  // the lost-folder scan probes the free clusters
  kPaused,          // the recover command holds the job (and what it reports)
  kDone,            // ran to its end (the lost-folder scan maybe stopped by the user)
  kFailed,          // the drive could not be scanned (Failure() says why)
  kCancelled,       // cancelled or given up: what it did not show yet is not shown
};

// Why a job failed.
enum class ScanFailure : uint8_t {
  kNone,
  kUnreachable,      // the drive answers no query
  kNoAccess,         // this user may not read it
  kUnsupported,      // its boot sector cannot be analysed
  kUnreadable,       // what the first scan needs first cannot be read: nothing was scanned
  kIndexUnreadable,  // the scan ran but could not read the volume's own index (the NTFS
                     // master file table): the table holds only its frame
};

// Where a job's worker posts: each event in order into the job's queue, the
// progress of many events merged before it goes there (MergeProgress), so that a
// scan's worker takes the queue's lock only with news or every few milliseconds.
// Once dropping, it lets everything go.
class BatchedReports final : public IProgressSink {
 public:
  static constexpr auto kFlushInterval = std::chrono::milliseconds(10);

  explicit BatchedReports(ProgressQueue& queue) : queue_(queue) {}
  void Post(const ProgressEvent& e) override;  // the worker's thread only
  // Hands the progress that waits to the queue.
  void Flush();
  // From any thread: nothing more reaches the queue.
  void Drop() { dropping_ = true; }
  bool Dropping() const { return dropping_; }

 private:
  ProgressQueue& queue_;
  std::deque<ProgressEvent> pending_;
  std::chrono::steady_clock::time_point lastFlush_{};
  uint32_t sinceClock_ = 0;
  std::atomic<bool> dropping_{false};
};

class ScanJob {
 public:
  // entries, drives and options belong to the front end's workspace and outlive
  // the job; drive is the drive table's entry of the drive, which the job copies
  // and probes. lostFolderScan false: the lost-folder scan is stopped before it
  // probes its first cluster, and nothing of it is shown. access: the last job's
  // udisks2 descriptor, held until this job has asked for its own (which a hold
  // that lives gives again without a prompt).
  ScanJob(FoundEntryTable& entries, DriveRegistry& drives, const ScanOptions& options,
          const VolumeInfo& drive, int driveIndex, bool lostFolderScan,
          std::shared_ptr<DriveAccess> access = nullptr);
  // Gives the job up and waits for its worker.
  ~ScanJob();
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;

  // Starts the worker.
  void Start();

  // --- what it is doing (any thread)
  ScanState State() const;
  // The worker has finished: State() is kDone, kFailed or kCancelled (or kPaused).
  bool Ended() const { return ended_; }
  ScanFailure Failure() const { return failure_; }
  // The first scan began: the table of finds is the job's from then on.
  bool FirstScanBegan() const { return firstScanBegan_; }
  // The first scan's finds are in the table (reported by FirstScanEnd).
  bool FirstScanEnded() const { return firstScanEnded_; }
  FirstScanResult FirstScanOutcome() const { return firstScan_; }
  // The lost-folder scan began (the job is past its start: a new request may stop it).
  bool LostFolderScanReached() const { return lostFolderScanReached_; }
  // The user stopped the lost-folder scan: its end text says so.
  bool Interrupted() const { return interrupted_; }
  char Letter() const { return letter_; }
  int DriveIndex() const { return driveIndex_; }
  // The drive as the job probed and analysed it: read it once the first scan has
  // ended or the job has.
  const VolumeInfo& Volume() const { return volume_; }
  VolumeScan& Scan() { return scan_; }
  ProgressQueue& Events() { return events_; }
  // udisks2's descriptor of the drive, when this user could not open it: the scan
  // and its recoveries read through it while the job lives. Read it once the job
  // has ended.
  bool HoldsDriveAccess() const { return access_ != nullptr; }
  const std::shared_ptr<DriveAccess>& DriveAccessHold() const { return access_; }

  // --- steering (the front end's thread)
  // The stop button: the lost-folder scan ends and shows its end as interrupted.
  void Interrupt();
  // The progress dialog's Cancel: the first scan ends (or does not begin), its finds
  // are dropped and the job reports the cancel. Nothing once the first scan ended.
  void CancelFirstScan();
  // A new scan request, the window closing: the job stops as soon as it can and
  // reports nothing more.
  void Abandon();
  // The recover command: the lost-folder scan parks at its pause point (Pause
  // returns once it is parked or not running) and the front end shows nothing of
  // the job meanwhile. Pauses nest.
  void Pause();
  void Resume();
  // The front end has shown the first scan's finds (FirstScanEnd): the lost-folder
  // scan may begin (it reads and changes the table the front end just showed).
  void FirstScanShown();
  // Waits for the worker.
  void Join();

 private:
  void Run();
  bool Analyse();
  bool RunFirstScan();
  void RunLostFolderScan();
  void EndCancelledFirstScan();
  // False when the job was given up or cancelled meanwhile.
  bool WaitForFirstScanShown();
  // Reports the drive as unreadable: the status line says so and the node closes.
  void ReportUnreachable();
  void OpenSource();
  void Finish(ScanState state, ScanFailure failure = ScanFailure::kNone);
  void Post(const ProgressEvent& e) { reports_.Post(e); }

  DriveRegistry& drives_;
  VolumeInfo volume_;
  const int driveIndex_;
  const char letter_;
  const bool lostFolderScan_;
  ProgressQueue events_;
  BatchedReports reports_{events_};
  VolumeScan scan_;
  std::shared_ptr<DriveAccess> access_;

  std::atomic<ScanState> phase_{ScanState::kIdle};
  std::atomic<ScanFailure> failure_{ScanFailure::kNone};
  std::atomic<FirstScanResult> firstScan_{FirstScanResult::kScanned};
  std::atomic<int> pauses_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> firstScanBegan_{false};
  std::atomic<bool> firstScanEnded_{false};
  std::mutex shownMutex_;
  std::condition_variable shownCv_;
  bool firstScanShown_ = false;  // under shownMutex_
  std::atomic<bool> lostFolderScanReached_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> cancelled_{false};
  std::jthread worker_;
};

}  // namespace tvo
