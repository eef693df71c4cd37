/*
 * Halts a worker at points it chooses itself, through a request count and two flags under one
 * mutex.
 */
#include "scan/pause_gate.h"

namespace tvo {

void PauseGate::Pause() {
  std::unique_lock lock(mutex_);
  ++requests_;
  // With no worker running this returns at once, but the count stays, so a worker entering later
  // parks at its first PausePoint.
  cv_.wait(lock, [this] { return parked_ || !running_; });
}

void PauseGate::Resume() {
  std::lock_guard lock(mutex_);
  if (requests_ > 0) --requests_;
  cv_.notify_all();
}

bool PauseGate::PauseRequested() const {
  std::lock_guard lock(mutex_);
  return requests_ > 0;
}

void PauseGate::Enter() {
  std::lock_guard lock(mutex_);
  running_ = true;
  parked_ = false;
}

void PauseGate::Leave() {
  std::lock_guard lock(mutex_);
  running_ = false;
  parked_ = false;
  cv_.notify_all();
}

void PauseGate::PausePoint() {
  std::unique_lock lock(mutex_);
  if (requests_ == 0) return;
  parked_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return requests_ == 0; });
  // Until the worker wakes, a new Pause still sees it parked, and the raised count keeps it
  // waiting.
  parked_ = false;
}

}  // namespace tvo
