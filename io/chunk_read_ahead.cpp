#include "io/chunk_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tvo {

namespace {

// The lock is taken with a short spin first: every thread holds it only for a moment,
// and one that sleeps on it waits for the scheduler to wake it.
std::unique_lock<std::mutex> LockSoon(std::mutex& mu) {
  for (int i = 0; i < 256; ++i) {
    if (mu.try_lock()) return std::unique_lock<std::mutex>(mu, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(mu);
}

}  // namespace

ChunkReadAhead::ChunkReadAhead(uint64_t chunkSize, uint64_t size, size_t threads, size_t maxChunks,
                               OpenDecoder open)
    : chunkSize_(chunkSize),
      size_(size),
      threadCount_(threads),
      maxChunks_(std::max<size_t>(maxChunks, 1)),
      open_(std::move(open)) {}

ChunkReadAhead::~ChunkReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

uint64_t ChunkReadAhead::ChunkLength(uint64_t chunk) const {
  return std::min(chunkSize_, size_ - chunk * chunkSize_);
}

void ChunkReadAhead::Start() {
  started_ = true;
  alive_ = threadCount_;
  for (size_t i = 0; i < threadCount_; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      --alive_;  // no thread to be had: fewer of them, or none (then nothing is queued)
    }
  }
}

void ChunkReadAhead::Announce(uint64_t offset, uint64_t length) {
  if (chunkSize_ == 0 || threadCount_ == 0 || offset >= size_ || length == 0) return;
  const uint64_t end = offset + std::min(length, size_ - offset);
  bool wake = false;
  {
    const std::unique_lock<std::mutex> lock = LockSoon(mu_);
    if (!started_) Start();
    if (alive_ == 0) return;
    const bool wasEmpty = queue_.empty();
    for (uint64_t c = offset / chunkSize_; c * chunkSize_ < end; ++c) {
      if (slots_.count(c)) continue;
      if (slots_.size() >= maxChunks_ && !MakeRoom()) break;
      slots_.emplace(c, Slot{});
      queue_.push_back(c);
    }
    // One waiting thread is woken, and only when the queue was empty: every wake-up
    // costs the caller a system call. A thread that takes a chunk and leaves more
    // behind wakes the next one (Work), and a busy thread looks at the queue when it
    // is done.
    wake = wasEmpty && !queue_.empty() && idle_ > 0;
  }
  if (wake) work_.notify_one();
}

bool ChunkReadAhead::MakeRoom() {
  while (!finished_.empty()) {
    const uint64_t c = finished_.front();
    finished_.pop_front();
    auto it = slots_.find(c);
    if (it == slots_.end() ||
        (it->second.state != State::kDone && it->second.state != State::kFailed))
      continue;
    if (it->second.bytes.capacity() > 0) spare_.push_back(std::move(it->second.bytes));
    slots_.erase(it);
    return true;
  }
  return false;
}

ChunkReadAhead::Taken ChunkReadAhead::Take(uint64_t chunk, uint64_t inside, uint8_t* out,
                                           size_t n) {
  std::unique_lock<std::mutex> lock = LockSoon(mu_);
  auto it = slots_.find(chunk);
  if (it == slots_.end()) return Taken::kYours;
  if (it->second.state == State::kQueued) {
    // Not started: the caller reads it at once rather than wait for a thread.
    queue_.erase(std::find(queue_.begin(), queue_.end(), chunk));
    slots_.erase(it);
    return Taken::kYours;
  }
  if (it->second.state == State::kDecoding) return Taken::kBusy;
  Slot& slot = it->second;
  if (slot.state != State::kDone || inside > slot.bytes.size() || n > slot.bytes.size() - inside)
    return Taken::kYours;
  if (!slot.taken) {
    slot.taken = true;
    taken_.push_back(chunk);
    // Reads that go back keep entries here; at most one for each chunk held.
    if (taken_.size() > maxChunks_) taken_.pop_front();
  }
  ReleaseTakenBefore(chunk);
  // A finished chunk is changed or let go only by this thread (the one that takes):
  // its bytes are copied without holding up the decoders.
  const uint8_t* from = slot.bytes.data() + inside;
  lock.unlock();
  std::memcpy(out, from, n);
  return Taken::kCopied;
}

void ChunkReadAhead::ReleaseTakenBefore(uint64_t chunk) {
  // Reads move forward: a chunk taken before one further on is let go, and its buffer
  // goes back to the threads while still warm, with its pages mapped, rather than a
  // fresh one being faulted in. Read again, such a chunk is simply read by the caller.
  while (!taken_.empty() && taken_.front() < chunk) {
    auto it = slots_.find(taken_.front());
    taken_.pop_front();
    if (it == slots_.end() || !it->second.taken) continue;
    spare_.push_back(std::move(it->second.bytes));
    slots_.erase(it);
  }
}

void ChunkReadAhead::Work() {
  Decoder decode = open_();
  std::unique_lock<std::mutex> lock = LockSoon(mu_);
  if (!decode) {
    if (--alive_ == 0) {
      // Nobody will decode what is queued: the reads take it over.
      for (uint64_t c : queue_) slots_.erase(c);
      queue_.clear();
    }
    return;
  }
  for (;;) {
    while (!stop_ && queue_.empty()) {
      ++idle_;
      work_.wait(lock);
      --idle_;
    }
    if (stop_) break;
    const uint64_t c = queue_.front();
    queue_.pop_front();
    const bool wakeNext = !queue_.empty() && idle_ > 0;
    std::vector<uint8_t> bytes;
    if (!spare_.empty()) {
      bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    slots_.at(c).state = State::kDecoding;
    lock.unlock();
    if (wakeNext) work_.notify_one();  // outside the lock, which the caller may be waiting for
    bytes.resize(static_cast<size_t>(ChunkLength(c)));
    const bool ok = decode(c * chunkSize_, bytes);
    lock = LockSoon(mu_);
    Slot& slot = slots_.at(c);
    slot.bytes = std::move(bytes);
    slot.state = ok ? State::kDone : State::kFailed;
    finished_.push_back(c);
  }
  --alive_;
  lock.unlock();
  decode = nullptr;  // the decoder's handle is closed in its own thread
}

}  // namespace tvo
