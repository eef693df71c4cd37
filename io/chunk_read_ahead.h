// Decodes announced chunks of a compressed image on a few threads ahead of the reads
// that will want them. Each thread reads through a decoder of its own (a library handle
// is not shared between threads), opened in that thread. What it keeps is bounded: at
// most maxChunks decoded chunks, the oldest finished ones given up first.
//
// A chunk is only ever handed out when its decoder read it whole and without fault;
// anything else (not announced, not finished yet, failed, given up) is left to the
// caller, who reads it the ordinary way and so sees the ordinary result and errors.
// One thread announces and takes; the others only decode.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tvo {

class ChunkReadAhead {
 public:
  // Reads [offset, offset + out.size()) of the image into out; false on any fault.
  using Decoder = std::function<bool(uint64_t offset, std::vector<uint8_t>& out)>;
  // Called once in each thread; an empty Decoder ends that thread.
  using OpenDecoder = std::function<Decoder()>;

  ChunkReadAhead(uint64_t chunkSize, uint64_t size, size_t threads, size_t maxChunks,
                 OpenDecoder open);
  ~ChunkReadAhead();  // stops the threads and waits for them
  ChunkReadAhead(const ChunkReadAhead&) = delete;
  ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

  // The chunks of [offset, offset + length) will be read soon. The threads start with
  // the first announcement.
  void Announce(uint64_t offset, uint64_t length);
  enum class Taken : uint8_t {
    kCopied,  // the bytes are in out
    kBusy,    // a thread is decoding the chunk now: ask again after other work
    kYours,   // the caller reads it: not held, failed, given up, or not started yet
              // (then it is taken off the queue, so that no thread decodes it too)
  };
  // Copies n bytes from inside bytes into chunk c to out when that chunk has been
  // decoded. It never waits (a thread may have lost its core). Chunks taken before,
  // lower than this one, are let go.
  Taken Take(uint64_t chunk, uint64_t inside, uint8_t* out, size_t n);

  uint64_t ChunkSize() const { return chunkSize_; }

 private:
  enum class State : uint8_t { kQueued, kDecoding, kDone, kFailed };
  struct Slot {
    State state = State::kQueued;
    bool taken = false;  // copied out at least once; listed in taken_
    std::vector<uint8_t> bytes;
  };

  void Start();
  void Work();
  bool MakeRoom();                          // with mu_ held
  void ReleaseTakenBefore(uint64_t chunk);  // with mu_ held
  uint64_t ChunkLength(uint64_t chunk) const;

  const uint64_t chunkSize_;
  const uint64_t size_;
  const size_t threadCount_;
  const size_t maxChunks_;
  OpenDecoder open_;

  std::mutex mu_;
  std::condition_variable work_;  // a chunk was queued, or stop
  std::unordered_map<uint64_t, Slot> slots_;
  std::deque<uint64_t> queue_;     // queued chunks, in the order announced
  std::deque<uint64_t> finished_;  // finished chunks, oldest first (some may be gone)
  std::deque<uint64_t> taken_;     // chunks taken, in the order first taken (some may be gone)
  std::vector<std::vector<uint8_t>> spare_;  // buffers of chunks given up, for reuse
  size_t alive_ = 0;                         // threads that opened their decoder and still run
  size_t idle_ = 0;                          // threads waiting for a chunk to decode
  bool started_ = false;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tvo
