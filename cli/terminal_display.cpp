/*
 * Shows a scan's status on one stream: printed lines that stay, and below them a single progress
 * line redrawn in place. The setters store the status, bar and count values, and most then call
 * Redraw, which composes the line, fits it to the terminal and limits how often it is drawn.
 * Lasting text goes through PrintLine, which erases the open progress line first so that the two
 * do not mix. When the display is not interactive, Redraw does nothing and whole lines are the
 * output. TerminalUi sends its warnings through the same display.
 */
#include "cli/terminal_display.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string_view>

#include "control/result_texts.h"

namespace tvo::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;

// The UTF-8 character that starts at text[i]: its length in bytes and the columns
// it takes on a terminal (wide (CJK) characters two, the rest one).
struct Glyph {
  size_t bytes;
  size_t columns;
};

Glyph GlyphAt(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length, so i must stand at the start of a character: 0xE4 is below
  // 0xF0 and gives 3 bytes and 2 columns. Narrow characters of three bytes, such as the euro sign,
  // count as two as well.
  const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return {len, len >= 3 ? size_t{2} : size_t{1}};
}

// Columns a UTF-8 text takes on a terminal.
size_t Width(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const Glyph g = GlyphAt(text, i);
    width += g.columns;
    i += g.bytes;
  }
  return width;
}

// The longest start of text, cut between characters, that takes at most columns.
std::string CutToWidth(const std::string& text, size_t columns) {
  size_t width = 0, i = 0;
  while (i < text.size()) {
    const Glyph g = GlyphAt(text, i);
    // Stops before a character that would pass the limit or whose bytes run past the end. With 3
    // columns, "ab" followed by a CJK character gives "ab", as 2 + 2 is more than 3.
    if (width + g.columns > columns || i + g.bytes > text.size()) break;
    width += g.columns;
    i += g.bytes;
  }
  return text.substr(0, i);
}

}  // namespace

TerminalDisplay::TerminalDisplay(FILE* out, bool interactive)
    : out_(out), interactive_(interactive) {}

// Asked anew for each line composed, so a resized window takes effect. 80 stands in when the
// stream is no terminal or reports no width.
size_t TerminalDisplay::Columns() const {
  winsize ws{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void TerminalDisplay::ClearLine() {
  if (interactive_ && line_open_) {
    std::fputs("\r\033[K", out_);
    line_open_ = false;
    // Forgotten so that Redraw does not take the same text for already drawn and leave the erased
    // line blank.
    last_drawn_.clear();
  }
}

std::string TerminalDisplay::ProgressLine() const {
  const Bar& bar = Shown();
  // A bar without a range has nothing to show; returning here also keeps the divisions below from
  // dividing by zero.
  if (bar.upper == 0) return {};
  // Clamping keeps filled within 0 to 24, so the count of blanks cannot go negative. The products
  // are taken in 64 bits because pos * 100 can exceed 32. For pos 50 of 200, 6 cells are filled
  // and the text says 25%.
  const uint32_t pos = std::min(bar.pos, bar.upper);
  const int filled = static_cast<int>(uint64_t{pos} * kBarWidth / bar.upper);
  const unsigned percent = static_cast<unsigned>(uint64_t{pos} * 100 / bar.upper);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %u/%u %3u%%", pos, bar.upper, percent);
  std::string tail = " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "]" + numbers;
  if (dialog_ && !count_label_.empty()) tail += "  " + count_label_ + " " + count_;
  return status_ + tail;
}

void TerminalDisplay::Redraw() {
  if (!interactive_) return;
  // Every step of a scan comes here: within the interval nothing is drawn, so the
  // line is not even composed.
  const auto now = std::chrono::steady_clock::now();
  // The wait applies while a line is open. After ClearLine the next call draws at once, so the
  // progress comes back right below a printed message.
  if (line_open_ && now - last_draw_time_ < kRedrawInterval) return;
  std::string line = ProgressLine();
  if (line.empty()) return;
  const size_t columns = Columns();
  // A line that wraps cannot be redrawn in place.
  if (Width(line) >= columns) line = CutToWidth(line, columns - 1);
  if (line == last_drawn_) return;
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  last_drawn_ = line;
  last_draw_time_ = now;
  line_open_ = true;
}

void TerminalDisplay::PrintLine(const std::string& text) {
  ClearLine();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

// The text is printed once as a lasting line and also becomes the start of the progress line. Just
// the last printed text is compared, so A, B, A prints three lines.
void TerminalDisplay::SetStatusText(const std::string& text) {
  status_ = text;
  if (text != last_printed_) {
    last_printed_ = text;
    PrintLine(text);
  }
  Redraw();
}

// Meant for text that changes often: on a terminal it replaces the status in place, without a
// lasting line. Otherwise it is printed through SetStatusText, which drops immediate repeats.
void TerminalDisplay::SetProgressStatusText(const std::string& text) {
  if (!interactive_) return SetStatusText(text);
  status_ = text;
  Redraw();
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

// Adding in 64 bits keeps a large times from wrapping round before the cap. With pos 90, upper 100
// and times 20, the sum 110 becomes 100.
void TerminalDisplay::StepProgressBy(ProgressBar bar, uint32_t times) {
  Bar& b = Of(bar);
  if (b.pos < b.upper)
    b.pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{b.pos} + times, b.upper));
  Redraw();
}

// Clears what an earlier dialog left, so its bar and count do not show up in the new one. Nothing
// is drawn until a later setter calls Redraw.
void TerminalDisplay::CreateProgressDialog() {
  dialog_ = true;
  dialog_bar_ = Bar{};
  count_label_.clear();
  count_.clear();
}

void TerminalDisplay::DestroyProgressDialog() {
  dialog_ = false;
  Redraw();
}

// Does not redraw; the label appears with the next draw, for example from SetFirstCount.
void TerminalDisplay::SetFirstLabel(const std::string& text) { count_label_ = text; }

void TerminalDisplay::SetFirstCount(const std::string& text) {
  count_ = text;
  Redraw();
}

void TerminalDisplay::ShowStartNotice(const std::string& text) { PrintMessage(text); }

void TerminalDisplay::PrintMessage(const std::string& text) {
  PrintLine(text);
  Redraw();
}

void TerminalDisplay::Finish() {
  ClearLine();
  // ClearLine writes its erase sequence without flushing, so it is pushed out here before other
  // output follows.
  std::fflush(out_);
  line_open_ = false;
  last_drawn_.clear();
}

void TerminalUi::RootUnreachable(const std::string& rootPath) {
  const std::string text = RootUnreachableText(rootPath);
  // insert reports true just for a text not seen before, so the same unreachable root is announced
  // once per TerminalUi.
  if (warned_.insert(text).second) display_.PrintMessage(text);
}

// Answers from the stored target_ without asking anyone. An empty one returns false and leaves
// targetFolder unchanged.
bool TerminalUi::RunTargetFolderDialog(std::string& targetFolder) {
  if (target_.empty()) return false;
  targetFolder = target_;
  return true;
}

}  // namespace tvo::cli
