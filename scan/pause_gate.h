// A pause point in place of suspending a thread from outside: the worker checks the
// gate where it may stop (once per cluster, before each change of the table) and
// parks there holding no lock; the pausing side waits until it is parked or gone.
// A pause point costs one atomic load while no pause is asked for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tvo {

class PauseGate {
 public:
  // Pausing side. Pauses nest: each Pause needs one Resume.
  void Pause();
  void Resume();
  bool PauseRequested() const;

  // Worker side.
  void Enter();       // the worker begins its work
  void Leave();       // the worker has ended; a waiting Pause returns
  void PausePoint();  // parks while a pause is requested

  // The work is given up: a parked worker goes on, every later pause point passes
  // and a Pause returns at once.
  void Release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> requests_{0};  // changed under mutex_, read without it at a pause point
  bool running_ = false;
  bool parked_ = false;
  bool released_ = false;
};

}  // namespace tvo
