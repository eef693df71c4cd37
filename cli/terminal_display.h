// The command line's scan surfaces: status texts and message boxes go to stderr;
// when stderr is a terminal the progress bar and the status text share one line
// that is redrawn in place. The tree is a tree in memory; the list shows nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/memory_tree.h"
#include "scan/display.h"
#include "scan/user_interface.h"
#include "volume/drive_table.h"

namespace tvo::cli {

class TerminalDisplay : public IScanDisplay {
 public:
  // interactive: draw the one-line bar (stderr is a terminal).
  explicit TerminalDisplay(FILE* out, bool interactive);

  void SetStatusText(const std::string& text) override;
  void SetStopCaption(const std::string&) override {}
  void SetProgressRange(ProgressBar bar, uint32_t upper, bool range32) override;
  void SetProgressStep(ProgressBar, uint32_t) override {}
  void SetProgressPos(ProgressBar bar, uint32_t pos) override;
  void StepProgress(ProgressBar bar) override;
  void CreateProgressDialog() override;
  bool ProgressDialogExists() const override { return dialog_; }
  void DestroyProgressDialog() override;
  void SetHeading(const std::string&) override {}
  void SetFirstLabel(const std::string&) override {}
  void SetFirstCount(const std::string&) override {}
  void SetSecondLabel(const std::string&) override {}
  void SetSecondCount(const std::string&) override {}
  void ShowStartNotice(const std::string& text) override;

  // A message box: its own line(s), the bar redrawn below.
  void PrintMessage(const std::string& text);
  // Ends the bar's line (before the program prints its results).
  void Finish();

 private:
  struct Bar {
    uint32_t upper = 100;
    uint32_t pos = 0;
  };
  Bar& Of(ProgressBar bar) { return bar == ProgressBar::kDialog ? dialog_bar_ : command_bar_; }
  void Redraw();
  void ClearLine();

  FILE* out_;
  bool interactive_;
  bool dialog_ = false;
  bool line_open_ = false;
  std::string status_;
  std::string last_drawn_;
  Bar command_bar_, dialog_bar_;
};

class TerminalUi : public IScanUi, public IVolumeNotifier {
 public:
  explicit TerminalUi(TerminalDisplay& display) : display_(display) {}
  ITreeSurface& Tree() override { return tree_; }
  MemoryTree& MemTree() { return tree_; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string& text, MsgIcon) override { display_.PrintMessage(text); }
  void SetDocumentTitle(const std::string&) override {}
  // The command line names its target folder itself (SetTargetFolder): the
  // "dialog" ends with OK and that folder, or with Cancel when none was named.
  void RunTargetFolderDialog() override;
  void SetTargetFolder(std::string folder) { target_ = std::move(folder); }
  std::vector<int64_t> SelectedEntryIndices() override { return selection_; }
  void SetSelection(std::vector<int64_t> indices) { selection_ = std::move(indices); }
  void Warn(const std::string& text) override { display_.PrintMessage(text); }

 private:
  TerminalDisplay& display_;
  MemoryTree tree_;
  std::vector<int64_t> selection_;
  std::string target_;
};

}  // namespace tvo::cli
