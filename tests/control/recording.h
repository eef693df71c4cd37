// A display and a user interface that record what the scan control shows, in
// order, for the tests of this folder.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/drive_tree.h"
#include "control/folder_list.h"
#include "control/memory_tree.h"
#include "control/result_texts.h"
#include "control/scan_control.h"
#include "control/workspace.h"
#include "scan/display.h"
#include "scan/user_interface.h"
#include "volume/drive_table.h"

namespace tvo::test {

// Every call as one line: "status C: ...", "stop 停止", "range 100 16", "range 70000 32",
// "pos 5", "step 1", "dialog+", "dialog-", "notice ...", "box ...".
struct RecordingDisplay : IScanDisplay {
  std::vector<std::string> events;
  bool dialog = false;
  // Only the command bar is recorded unless set; the first scans step the
  // dialog's bar once per record.
  bool recordDialogBar = false;

  void SetStatusText(const std::string& t) override { events.push_back("status " + t); }
  void SetStopCaption(const std::string& c) override { events.push_back("stop " + c); }
  void SetProgressRange(ProgressBar b, uint32_t upper, bool r32) override {
    if (b == ProgressBar::kCommandBar || recordDialogBar)
      events.push_back("range " + std::to_string(upper) + (r32 ? " 32" : " 16"));
  }
  void SetProgressStep(ProgressBar b, uint32_t s) override {
    if (b == ProgressBar::kCommandBar || recordDialogBar)
      events.push_back("step " + std::to_string(s));
  }
  void SetProgressPos(ProgressBar b, uint32_t p) override {
    if (b == ProgressBar::kCommandBar || recordDialogBar)
      events.push_back("pos " + std::to_string(p));
  }
  void StepProgress(ProgressBar b) override {
    if (b == ProgressBar::kCommandBar || recordDialogBar) events.push_back("stepit");
  }
  void CreateProgressDialog() override {
    dialog = true;
    events.push_back("dialog+");
  }
  bool ProgressDialogExists() const override { return dialog; }
  void DestroyProgressDialog() override {
    dialog = false;
    events.push_back("dialog-");
    if (onDestroyDialog) onDestroyDialog();
  }
  // Run when the first scan's progress dialog goes, right after the first scan.
  std::function<void()> onDestroyDialog;
  void SetHeading(const std::string&) override {}
  void SetFirstLabel(const std::string&) override {}
  void SetFirstCount(const std::string&) override {}
  void SetSecondLabel(const std::string&) override {}
  void SetSecondCount(const std::string&) override {}
  void ShowStartNotice(const std::string& t) override {
    events.push_back("notice " + t);
    if (onNotice) onNotice();
  }
  // Run when the second scan's start notice shows, right after its thread was made.
  std::function<void()> onNotice;

  // The events that start with prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
};

struct RecordingList : IListSurface {
  struct Row {
    std::string cells[4];
    int image = -1;
    int64_t param = -1;
  };
  std::vector<std::string> columns;
  std::vector<int> widths;
  std::vector<Row> rows;

  void ClearList() override {
    columns.clear();
    widths.clear();
    rows.clear();
  }
  void InsertColumn(int c, const std::string& title, int width) override {
    columns.insert(columns.begin() + c, title);
    widths.insert(widths.begin() + c, width);
  }
  void SetColumnWidth(int c, int width) override { widths.at(static_cast<size_t>(c)) = width; }
  void InsertRow(int row, const std::string& text) override {
    Row r;
    r.cells[0] = text;
    rows.insert(rows.begin() + row, r);
  }
  void SetRowPictureAndEntry(int row, int image, int64_t param) override {
    rows.at(static_cast<size_t>(row)).image = image;
    rows.at(static_cast<size_t>(row)).param = param;
  }
  void SetCell(int row, int column, const std::string& text) override {
    rows.at(static_cast<size_t>(row)).cells[column] = text;
  }
};

struct RecordingUi : IScanUi {
  MemoryTree tree;
  RecordingList list;
  RecordingDisplay* display = nullptr;  // boxes are recorded there too, in order
  std::vector<std::string> boxes;
  std::vector<std::string> titles;
  std::vector<std::pair<int, int64_t>> shownFolders;
  // Run inside the calls, as a user acting while a box is open would.
  std::function<void(const std::string&)> onMessageBox;
  std::function<void(const std::string&)> onTitle;

  Workspace* ws = nullptr;               // whose finds ShowFolder lists
  ITreeSurface* treeOverride = nullptr;  // a test's own tree in place of tree
  ITreeSurface& Tree() override { return treeOverride ? *treeOverride : tree; }
  void ShowFolder(int driveIndex, int64_t folderIndex) override {
    shownFolders.emplace_back(driveIndex, folderIndex);
    tvo::ShowFolder(*ws, list, driveIndex, folderIndex);
  }
  void MessageBox(const std::string& text, MsgIcon icon) override {
    boxes.push_back(text);
    if (display)
      display->events.push_back(std::string("box") + (icon == MsgIcon::kWarning ? "! " : " ") +
                                text);
    if (onMessageBox) onMessageBox(text);
  }
  void SetWindowTitle(const std::string& t) override {
    titles.push_back(t);
    if (onTitle) onTitle(t);
  }
  bool RunTargetFolderDialog(std::string&) override { return false; }
  std::vector<int64_t> SelectedEntryIndices() override { return {}; }
};

// ProbeDrive's warnings, recorded among the display's events as "warn ...".
struct RecordingNotifier : IVolumeNotifier {
  RecordingDisplay* display = nullptr;
  void RootUnreachable(const std::string& rootPath) override {
    display->events.push_back("warn " + RootUnreachableText(rootPath));
  }
};

// A workspace of its own with the recorders attached and the tree's notification on.
struct Recorders {
  RecordingDisplay display;
  RecordingUi ui;
  RecordingNotifier notifier;
  // Last, so that it goes first: its second scan ends while the recorders stand.
  Workspace ws;
  Recorders() {
    notifier.display = &display;
    ws.volumeNotifier = &notifier;
    ui.display = &display;
    ui.ws = &ws;
    ws.SetUi(&ui);
    ws.SetDisplay(&display);
    ws.tree.selectNotify = 1;
    ui.tree.onSelectionChanged = [this] { OnTreeSelectionChanged(ws); };
  }
};

// Passes over the current job's events, as the window's timer runs them, until pred
// holds (or, without one, until everything the job reported is shown); false on a
// time-out.
inline bool PollUntil(Workspace& ws, const std::function<bool()>& pred = {},
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const bool more = PollScan(ws);
    if (pred ? pred() : !more) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Holds the lost-folder scan of the current job at its first pause point (taken
// before the job starts, or before a pass has shown its first scan's end).
class LostFolderHold {
 public:
  explicit LostFolderHold(Workspace& ws) : ws_(ws), job_(ws.Job()) { job_->Scan().Gate().Pause(); }
  ~LostFolderHold() { Release(); }
  // Returns once the scan stands at its pause point (its first scan shown first).
  void WaitUntilParked() {
    PollUntil(ws_, [this] { return job_->LostFolderScanReached() || job_->Ended(); });
    PauseGate& gate = job_->Scan().Gate();
    gate.Pause();
    gate.Resume();
  }
  void Release() {
    // A job that was given up let its scan go itself, and may be gone.
    if (held_ && ws_.Job() == job_) job_->Scan().Gate().Resume();
    held_ = false;
  }
  ScanJob& Job() { return *job_; }

 private:
  Workspace& ws_;
  ScanJob* job_;
  bool held_ = true;
};

}  // namespace tvo::test
