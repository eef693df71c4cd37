#include "control/scan_job.h"

#include <mutex>
#include <string>

#include "fs/registry.h"
#include "scan/scan_steps.h"
#include "texts/text_id.h"
#include "volume/drive_table.h"

namespace tvo {

namespace {

// Progress is merged this many events at a time before the clock is read.
constexpr uint32_t kPostsPerClock = 16;
// At most this much progress waits in the batch.
constexpr size_t kMaxPending = 16;

// ProbeDrive's warning, as an event for the front end.
struct RootWarnings final : IVolumeNotifier {
  explicit RootWarnings(IProgressSink& sink) : sink_(sink) {}
  void RootUnreachable(const std::string& rootPath) override {
    sink_.Post(RootWarning{rootPath.empty() ? '?' : rootPath[0]});
  }
  IProgressSink& sink_;
};

}  // namespace

// --- BatchedReports

void BatchedReports::Post(const ProgressEvent& e) {
  if (dropping_.load(std::memory_order_relaxed)) return;
  // The same progress for each record or cluster: merged into the last one.
  if (pending_.empty() || !MergeIntoLast(pending_.back(), e)) {
    if (!IsProgressOnly(e)) {
      // News goes at once, behind the progress before it.
      Flush();
      queue_.Post(e);
      return;
    }
    MergeProgress(pending_, e);
    if (pending_.size() >= kMaxPending) {
      Flush();
      return;
    }
  }
  if (++sinceClock_ < kPostsPerClock) return;
  sinceClock_ = 0;
  if (std::chrono::steady_clock::now() - lastFlush_ >= kFlushInterval) Flush();
}

void BatchedReports::Flush() {
  if (!pending_.empty() && !dropping_) queue_.PostAll(pending_);
  pending_.clear();
  lastFlush_ = std::chrono::steady_clock::now();
}

// --- ScanJob

ScanJob::ScanJob(FoundEntryTable& entries, DriveRegistry& drives, const ScanOptions& options,
                 const VolumeInfo& drive, int driveIndex, bool lostFolderScan,
                 std::shared_ptr<DriveAccess> access)
    : drives_(drives),
      volume_(drive),
      driveIndex_(driveIndex),
      letter_(drive.driveLetter),
      lostFolderScan_(lostFolderScan),
      scan_(entries, drives, options),
      access_(std::move(access)) {
  scan_.SetReports(&reports_);
}

ScanJob::~ScanJob() {
  Abandon();
  Join();
}

void ScanJob::Start() {
  if (worker_.joinable() || ended_) return;
  worker_ = std::jthread([this] { Run(); });
}

ScanState ScanJob::State() const { return pauses_ > 0 ? ScanState::kPaused : phase_.load(); }

void ScanJob::Interrupt() {
  if (!lostFolderScanReached_ || ended_) return;
  interrupted_ = true;
  scan_.RequestStop();
}

void ScanJob::CancelFirstScan() {
  if (firstScanEnded_ || ended_) return;
  cancelled_ = true;
  reports_.Drop();
  scan_.RequestStop();
}

void ScanJob::Abandon() {
  cancelled_ = true;
  reports_.Drop();
  scan_.RequestStop();
  scan_.Gate().Release();
  std::lock_guard lock(shownMutex_);
  shownCv_.notify_all();
}

void ScanJob::Pause() {
  ++pauses_;
  scan_.Gate().Pause();
}

void ScanJob::Resume() {
  scan_.Gate().Resume();
  if (pauses_ > 0) --pauses_;
}

void ScanJob::FirstScanShown() {
  std::lock_guard lock(shownMutex_);
  firstScanShown_ = true;
  shownCv_.notify_all();
}

bool ScanJob::WaitForFirstScanShown() {
  std::unique_lock lock(shownMutex_);
  shownCv_.wait(lock, [this] { return firstScanShown_ || cancelled_; });
  return !cancelled_;
}

void ScanJob::Join() {
  if (worker_.joinable()) worker_.join();
}

void ScanJob::Finish(ScanState state, ScanFailure failure) {
  reports_.Flush();
  failure_ = failure;
  phase_ = state;
  ended_ = true;
  // The end is reported even when nothing else is any more.
  events_.Post(JobEnd{});
}

void ScanJob::OpenSource() {
  int err = 0;
  scan_.source = std::shared_ptr<SectorSource>(drives_.OpenDrive(letter_, &err));
}

void ScanJob::ReportUnreachable() {
  Post(BarPosition{ProgressBar::kCommandBar, 0});
  Post(StatusText{TextId::kDriveUnreachable, letter_});
  Post(CollapseDrive{});
}

void ScanJob::Run() {
  phase_ = ScanState::kAnalysing;
  if (!Analyse()) return;
  if (cancelled_) return EndCancelledFirstScan();
  firstScanBegan_ = true;
  phase_ = ScanState::kFirstScan;
  if (!RunFirstScan()) return;
  RunLostFolderScan();
}

bool ScanJob::Analyse() {
  // Before anything reads the drive: where this user may not open it, udisks2 is
  // asked once, and every read of the scan and its recoveries goes through what it
  // gives. A refusal holds nothing; the analysis below then meets the refusal.
  access_ = AcquireDriveAccess(drives_, letter_).hold;

  RootWarnings warnings(reports_);
  if (ProbeDrive(drives_, warnings, std::string{letter_, ':', '\\'}, true, volume_) ==
      ProbeResult::kUnreachable) {
    ReportUnreachable();
    Finish(ScanState::kFailed, ScanFailure::kUnreachable);
    return false;
  }
  switch (AnalyzeVolume(drives_, volume_)) {
    case AnalyzeResult::kNoAccess:
      Post(BarPosition{ProgressBar::kCommandBar, 0});
      Post(Notice{TextId::kAdministratorOnly, letter_, MsgIcon::kWarning});
      Post(CollapseDrive{});
      Finish(ScanState::kFailed, ScanFailure::kNoAccess);
      return false;
    case AnalyzeResult::kUnsupported:
      ReportUnreachable();
      Post(Notice{TextId::kUnrecognisedFileSystem, letter_, MsgIcon::kWarning});
      Finish(ScanState::kFailed, ScanFailure::kUnsupported);
      return false;
    case AnalyzeResult::kAnalyzed: break;
  }
  return true;
}

bool ScanJob::RunFirstScan() {
  scan_.volume = &volume_;
  scan_.driveIndex = driveIndex_;
  OpenSource();
  const Engine* engine = volume_.engine;
  FirstScanResult result = FirstScanResult::kScanned;
  if (!engine) {
    // A file system that no engine reads: the table holds its frame only, and the
    // scan reports as a first scan that found nothing.
    BeginFirstScanTable(scan_);
    Post(StatusText{TextId::kFirstScanRunning, letter_, "FAT"});
    Post(StatusText{TextId::kFirstScanDone, letter_});
  } else {
    scan_.engineState = engine->NewScan(scan_);
    result = EngineScanOf(scan_)->RunFirstScan();
  }
  firstScan_ = result;
  if (cancelled_) {
    EndCancelledFirstScan();
    return false;
  }
  if (result == FirstScanResult::kUnreadable) {
    ReportUnreachable();
    Finish(ScanState::kFailed, ScanFailure::kUnreadable);
    return false;
  }
  scan_.firstScanEntries = scan_.foundEntries.load();
  Post(BarPosition{ProgressBar::kCommandBar, 0});
  AppendFramingRecord(scan_, EntryRole::kTableEnd);

  const bool lostFolderScan = engine && engine->HasLostFolderScan();
  firstScanEnded_ = true;
  Post(FirstScanEnd{});
  if (!lostFolderScan) {
    if (result == FirstScanResult::kFailed)
      Finish(ScanState::kFailed, ScanFailure::kIndexUnreadable);
    else
      Finish(ScanState::kDone);
    return false;
  }
  return true;
}

void ScanJob::EndCancelledFirstScan() {
  // What the first scan put into the table goes; a table it never touched holds
  // the last scan's finds, which stay.
  if (firstScanBegan_) {
    FoundEntryTable& table = scan_.Entries();
    std::lock_guard lock(table.Mutex());
    table.RemoveAll();
  }
  scan_.foundEntries = 0;
  scan_.source.reset();
  // Past the dropped reports: the cancel is reported all the same.
  events_.Post(CloseProgressDialog{});
  events_.Post(BarPosition{ProgressBar::kCommandBar, 0});
  events_.Post(StatusText{TextId::kFirstScanCancelled, letter_});
  events_.Post(CollapseDrive{});
  Finish(ScanState::kCancelled);
}

void ScanJob::RunLostFolderScan() {
  // The lost-folder scan reads the table as the front end shows it and adds to it:
  // it begins once the first scan's finds are shown.
  if (!WaitForFirstScanShown()) return Finish(ScanState::kCancelled);
  EngineScan* engine = EngineScanOf(scan_);
  OpenSource();
  if (!engine->PrepareLostFolderScan()) {
    // No lost-folder scan: say so, take the placeholder away and let the user scan
    // again.
    scan_.source.reset();
    ReportUnreachable();
    Post(RemovePlaceholder{});
    Finish(ScanState::kDone);
    return;
  }
  scan_.lostFolderScanPrepared = 1;
  // The gate counts the scan as running from here, so that a pause asked for
  // before its first step (the recover command, from the notice on) waits for it
  // to park.
  scan_.Gate().Enter();
  lostFolderScanReached_ = true;
  phase_ = ScanState::kLostFolderScan;
  Post(StartNotice{TextId::kStartNotice});
  if (!lostFolderScan_) {
    reports_.Drop();
    scan_.RequestStop();
  }
  engine->RunLostFolderScan();
  scan_.Gate().Leave();

  const bool shown = !reports_.Dropping();
  if (shown) {
    Post(FinalTreeUpdate{});
    Post(EndOfScan{});
  }
  Finish(shown ? ScanState::kDone : ScanState::kCancelled);
}

}  // namespace tvo
