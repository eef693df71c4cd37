#include "scan/pause_gate.h"

namespace tvo {

void PauseGate::Pause() {
  std::unique_lock lock(mutex_);
  requests_.fetch_add(1, std::memory_order_release);
  cv_.wait(lock, [this] { return parked_ || !running_ || released_; });
}

void PauseGate::Resume() {
  std::lock_guard lock(mutex_);
  if (requests_.load(std::memory_order_relaxed) > 0)
    requests_.fetch_sub(1, std::memory_order_release);
  cv_.notify_all();
}

bool PauseGate::PauseRequested() const { return requests_.load(std::memory_order_acquire) > 0; }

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
  if (requests_.load(std::memory_order_acquire) == 0) return;
  std::unique_lock lock(mutex_);
  if (requests_.load(std::memory_order_relaxed) == 0 || released_) return;
  parked_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return requests_.load(std::memory_order_relaxed) == 0 || released_; });
  parked_ = false;
}

void PauseGate::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  cv_.notify_all();
}

}  // namespace tvo
