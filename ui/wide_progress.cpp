#include "ui/wide_progress.h"

#include <QProgressBar>
#include <climits>

namespace tvo::ui {

void WideProgress::SetRange(uint32_t upper) {
  upper_ = upper;
  divisor_ = upper > static_cast<uint32_t>(INT_MAX) ? 2 : 1;
  bar_->setRange(0, static_cast<int>(upper / divisor_));
  Show();
}

void WideProgress::SetPos(uint32_t pos) {
  pos_ = pos;
  Show();
}

void WideProgress::StepIt() { StepBy(1); }

void WideProgress::StepBy(uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) {
    const uint64_t next = static_cast<uint64_t>(pos_) + step_;
    pos_ = next > upper_ ? 0 : static_cast<uint32_t>(next);
  }
  Show();
}

void WideProgress::Show() {
  // Outside the range the control pins the value to the nearer end.
  const uint32_t shown = pos_ > upper_ ? upper_ : pos_;
  bar_->setValue(static_cast<int>(shown / divisor_));
}

}  // namespace tvo::ui
