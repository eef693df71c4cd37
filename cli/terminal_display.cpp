#include "cli/terminal_display.h"

#include "scan/document.h"

namespace tvo::cli {

TerminalDisplay::TerminalDisplay(FILE* out, bool interactive)
    : out_(out), interactive_(interactive) {}

void TerminalDisplay::ClearLine() {
  if (interactive_ && line_open_) {
    std::fputs("\r\033[K", out_);
    line_open_ = false;
    last_drawn_.clear();
  }
}

void TerminalDisplay::Redraw() {
  if (!interactive_) return;
  const Bar& bar = dialog_ ? dialog_bar_ : command_bar_;
  constexpr int kWidth = 24;
  int filled = bar.upper == 0 ? 0
                              : static_cast<int>(static_cast<uint64_t>(std::min(bar.pos, bar.upper)) *
                                                 kWidth / bar.upper);
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kWidth - filled), ' ') + "] " + status_;
  if (line == last_drawn_) return;
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  last_drawn_ = line;
  line_open_ = true;
}

void TerminalDisplay::SetStatusText(const std::string& text) {
  if (text == status_) return;
  status_ = text;
  if (interactive_) {
    Redraw();
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }
}

void TerminalDisplay::SetProgressRange(ProgressBar bar, uint32_t upper, bool) {
  Of(bar).upper = upper;
  Redraw();
}

void TerminalDisplay::SetProgressPos(ProgressBar bar, uint32_t pos) {
  Of(bar).pos = pos;
  Redraw();
}

void TerminalDisplay::StepProgress(ProgressBar bar) {
  Bar& b = Of(bar);
  if (b.pos < b.upper) ++b.pos;
  Redraw();
}

void TerminalDisplay::CreateProgressDialog() {
  dialog_ = true;
  dialog_bar_ = Bar{};
}

void TerminalDisplay::DestroyProgressDialog() {
  dialog_ = false;
  Redraw();
}

void TerminalDisplay::ShowStartNotice(const std::string& text) { PrintMessage(text); }

void TerminalDisplay::PrintMessage(const std::string& text) {
  ClearLine();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
  Redraw();
}

void TerminalDisplay::Finish() {
  if (interactive_ && line_open_) {
    std::fputs("\n", out_);
    std::fflush(out_);
  }
  line_open_ = false;
  last_drawn_.clear();
}

void TerminalUi::RunTargetFolderDialog() {
  CTvoDoc& doc = *GetScanDocument();
  if (target_.empty()) {
    doc.m_bTargetDialogCancelled = 1;
    return;
  }
  doc.m_szTargetFolder = target_;
  doc.m_bTargetDialogCancelled = 0;
}

}  // namespace tvo::cli
