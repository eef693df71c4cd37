/*
 * Holds the one table of finds that successive scan jobs fill, and decides which job those finds
 * belong to. NewJob stops the current job and may keep it aside; JobShown then drops the kept job
 * or puts it back. Scan() reads through the current job, or a standing scan without one.
 */
#include "control/workspace.h"

#include "control/result_texts.h"
#include "os/drives.h"
#include "texts/catalog.h"

namespace tvo {

namespace {

struct NullUi : IScanUi {
  explicit NullUi(ITreeSurface& tree) : tree_(tree) {}
  ITreeSurface& Tree() override { return tree_; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string&, MsgIcon) override {}
  void SetWindowTitle(const std::string&) override {}
  bool RunTargetFolderDialog(std::string&) override { return false; }
  std::vector<int64_t> SelectedEntryIndices() override { return {}; }

 private:
  ITreeSurface& tree_;
};

}  // namespace

Workspace::Workspace()
    : standing_(std::make_unique<VolumeScan>(entries_, driveRegistry, options)) {}

// The worker uses the table, registry and options held here, so it is joined before they go.
Workspace::~Workspace() { job_.reset(); }

IScanUi& Workspace::Ui() {
  if (ui_) return *ui_;
  if (!nullUi_) nullUi_ = std::make_unique<NullUi>(nullTree_);
  return *nullUi_;
}

IScanDisplay& Workspace::Display() { return display_ ? *display_ : nullDisplay_; }

IVolumeNotifier& Workspace::VolumeNotifier() {
  return volumeNotifier ? *volumeNotifier : StderrVolumeNotifier();
}

ScanJob& Workspace::NewJob(int driveIndex, bool lostFolderScan) {
  EndJob();
  std::shared_ptr<DriveAccess> access = job_ ? job_->DriveAccessHold() : nullptr;
  // Finds of drive A outlive a request for B that ends during analysis: A waits in kept_. A job
  // that never began its first scan is not kept and leaves kept_ alone.
  if (job_ && job_->FirstScanBegan()) kept_ = std::move(job_);
  job_.reset();
  job_ = std::make_unique<ScanJob>(entries_, driveRegistry, options,
                                   driveTable.at(static_cast<size_t>(driveIndex)), driveIndex,
                                   lostFolderScan, std::move(access));
  // Resets fromTree too, so ScanDrive sets it after this call.
  view = JobView{};
  view.over = false;
  return *job_;
}

// With ended true this may destroy the job just shown; callers must not touch it afterwards.
void Workspace::JobShown(bool ended) {
  if (!job_) return;
  if (ended) view.over = true;
  if (job_->FirstScanBegan()) {
    kept_.reset();
  } else if (ended && kept_) {
    // The request ended before its first scan touched the table: the finds are
    // still the last job's, and so is what the list and the recover command read.
    job_ = std::move(kept_);
  }
}

// Abandon releases the pause gate and wakes the worker's wait, without which Join could block.
void Workspace::EndJob() {
  if (!job_) return;
  job_->Abandon();
  job_->Join();
  view.over = true;
}

VolumeScan& Workspace::Scan() { return job_ ? job_->Scan() : *standing_; }

VolumeScan& Workspace::NewScan() {
  job_.reset();
  kept_.reset();
  view = JobView{};
  standing_ = std::make_unique<VolumeScan>(entries_, driveRegistry, options);
  return *standing_;
}

bool Workspace::ToggleLongFileNames() {
  auto& longNames = options.longFileNames;
  longNames = longNames ? 0 : 1;
  return longNames != 0;
}

void Workspace::RunPlatformChecks() {
  if (!IsLittleEndianProcessor()) {
    Ui().MessageBox(std::string(texts::Get(TextId::kProcessorUnsupported)), MsgIcon::kWarning);
    platformSupported = false;
    return;
  }
  // The system check passes on every system this runs on.
}

bool Workspace::Clear() {
  // Destroying the jobs joins their workers, so none adds finds after the table is emptied.
  NewScan();
  {
    std::lock_guard lock(entries_.Mutex());
    entries_.RemoveAll();
  }
  Ui().Tree().DeleteAllItems();
  return true;
}

}  // namespace tvo
