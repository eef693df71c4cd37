// The command line's scan surfaces: status texts and message boxes go to stderr,
// each once, as lines of their own. When stderr is a terminal, one more line below
// them is redrawn in place while a scan runs: the latest status text, a bar, the
// count so far against the total and a percentage, at most ten times a second.
// There is no tree; the list shows nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "scan/display.h"
#include "scan/user_interface.h"
#include "volume/drive_table.h"

namespace tvo::cli {

class TerminalDisplay : public IScanDisplay {
 public:
  // interactive: draw the progress line (stderr is a terminal).
  explicit TerminalDisplay(FILE* out, bool interactive);
  void SetInteractive(bool interactive) { interactive_ = interactive; }

  void SetStatusText(const std::string& text) override;
  void SetProgressStatusText(const std::string& text) override;
  void SetStopCaption(const std::string&) override {}
  void SetProgressRange(ProgressBar bar, uint32_t upper, bool range32) override;
  void SetProgressStep(ProgressBar, uint32_t) override {}
  void SetProgressPos(ProgressBar bar, uint32_t pos) override;
  void StepProgress(ProgressBar bar) override;
  void StepProgressBy(ProgressBar bar, uint32_t times) override;
  void CreateProgressDialog() override;
  bool ProgressDialogExists() const override { return dialog_; }
  void DestroyProgressDialog() override;
  void SetHeading(const std::string&) override {}
  void SetFirstLabel(const std::string& text) override;
  void SetFirstCount(const std::string& text) override;
  void SetSecondLabel(const std::string&) override {}
  void SetSecondCount(const std::string&) override {}
  bool ShowsCounts() const override { return interactive_; }
  void ShowStartNotice(const std::string& text) override;

  // A message box: its own line(s), the progress line redrawn below.
  void PrintMessage(const std::string& text);
  // Takes the progress line away (before the program prints its results).
  void Finish();

  // The progress line as it would be drawn now, without the terminal's controls.
  std::string ProgressLine() const;

 private:
  struct Bar {
    uint32_t upper = 0;
    uint32_t pos = 0;
  };
  Bar& Of(ProgressBar bar) { return bar == ProgressBar::kDialog ? dialog_bar_ : command_bar_; }
  const Bar& Shown() const { return dialog_ ? dialog_bar_ : command_bar_; }
  void PrintLine(const std::string& text);
  void Redraw();
  void ClearLine();
  size_t Columns() const;

  FILE* out_;
  bool interactive_;
  bool dialog_ = false;
  bool line_open_ = false;
  std::string status_;               // the latest status text, shown in the line
  std::string last_printed_;         // the latest status text printed as a line
  std::string count_label_, count_;  // the dialog's first label and count
  std::string last_drawn_;
  std::chrono::steady_clock::time_point last_draw_time_{};
  Bar command_bar_, dialog_bar_;
};

class TerminalUi : public IScanUi, public IVolumeNotifier {
 public:
  explicit TerminalUi(TerminalDisplay& display) : display_(display) {}
  ITreeSurface& Tree() override { return tree_; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string& text, MsgIcon) override { display_.PrintMessage(text); }
  void SetWindowTitle(const std::string&) override {}
  // The command line names its target folder itself (SetTargetFolder): the
  // "dialog" ends with OK and that folder, or with Cancel when none was named.
  bool RunTargetFolderDialog(std::string& targetFolder) override;
  void SetTargetFolder(std::string folder) { target_ = std::move(folder); }
  std::vector<int64_t> SelectedEntryIndices() override { return selection_; }
  void SetSelection(std::vector<int64_t> indices) { selection_ = std::move(indices); }
  // The drive table and the scan probe the same drive in one command: a warning
  // is printed once.
  void RootUnreachable(const std::string& rootPath) override;

 private:
  TerminalDisplay& display_;
  NullTreeSurface tree_;  // the command line scans without a drive tree
  std::vector<int64_t> selection_;
  std::string target_;
  std::set<std::string> warned_;
};

}  // namespace tvo::cli
