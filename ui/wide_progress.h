// A progress bar driven with the 32-bit unsigned values of the scans. QProgressBar
// holds ints: a range above INT_MAX is shown scaled down, while Range(), Pos() and
// Step() keep the values as the scans gave them.
#pragma once

#include <cstdint>

class QProgressBar;

namespace tvo::ui {

class WideProgress {
 public:
  explicit WideProgress(QProgressBar* bar) : bar_(bar) {}
  void SetRange(uint32_t upper);
  void SetStep(uint32_t step) { step_ = step; }
  void SetPos(uint32_t pos);
  // Advances by the step; past the upper end it starts over from 0.
  void StepIt();
  // Advances as `times` StepIt would, showing the bar once.
  void StepBy(uint32_t times);

  uint32_t Range() const { return upper_; }
  uint32_t Pos() const { return pos_; }
  uint32_t Step() const { return step_; }
  QProgressBar* Bar() const { return bar_; }

 private:
  void Show();
  QProgressBar* bar_;
  uint32_t upper_ = 100;
  uint32_t pos_ = 0;
  uint32_t step_ = 10;
  uint32_t divisor_ = 1;
};

}  // namespace tvo::ui
