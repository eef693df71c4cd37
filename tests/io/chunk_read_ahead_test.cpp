// The threads that decode announced chunks ahead: what they hand out, what they leave
// to the caller, how much they hold, and that they end on every path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "io/chunk_read_ahead.h"

namespace tvo {
namespace {

constexpr uint64_t kChunk = 4096;
using Taken = ChunkReadAhead::Taken;

uint8_t ByteAt(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + offset / 251); }

// Decoders that fill in ByteAt, fail on the chunks asked, and count what they do.
struct FakeImage {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<uint64_t> decoded;  // offsets, in the order decoded
  std::set<std::thread::id> threads;
  std::set<uint64_t> failing;
  std::atomic<int> open{0};  // decoders alive
  std::chrono::milliseconds delay{0};
  bool openFails = false;
  bool hold = false;  // decoders wait until it is cleared
  int started = 0;    // decodes begun

  ChunkReadAhead::OpenDecoder Opener() {
    return [this]() -> ChunkReadAhead::Decoder {
      if (openFails) return {};
      ++open;
      std::shared_ptr<void> closes(nullptr, [this](void*) { --open; });
      {
        std::lock_guard<std::mutex> lock(mu);
        threads.insert(std::this_thread::get_id());
      }
      return [this, closes](uint64_t offset, std::vector<uint8_t>& out) {
        {
          std::unique_lock<std::mutex> lock(mu);
          ++started;
          changed.notify_all();
          changed.wait(lock, [this] { return !hold; });
        }
        std::this_thread::sleep_for(delay);
        for (size_t i = 0; i < out.size(); ++i) out[i] = ByteAt(offset + i);
        std::lock_guard<std::mutex> lock(mu);
        decoded.push_back(offset);
        changed.notify_all();
        return failing.count(offset / kChunk) == 0;
      };
    };
  }

  bool WaitForDecoded(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return decoded.size() >= n; });
  }
};

// Take, given the moment between a decoder's return and its chunk being marked done.
bool TakeSoon(ChunkReadAhead& ahead, uint64_t chunk, uint64_t inside, uint8_t* out, size_t n) {
  for (int i = 0; i < 1000; ++i) {
    if (ahead.Take(chunk, inside, out, n) == Taken::kCopied) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(ChunkReadAhead, HandsOutDecodedChunksAndLeavesTheRestToTheCaller) {
  FakeImage image;
  image.failing = {2};
  const uint64_t size = 6 * kChunk + 100;  // a short last chunk
  {
    ChunkReadAhead ahead(kChunk, size, 2, 16, image.Opener());
    ahead.Announce(kChunk + 5, size);  // chunks 1 to 6
    ASSERT_TRUE(image.WaitForDecoded(6));
    uint8_t got[kChunk];
    struct Case {
      uint64_t chunk, inside;
      size_t n;
      bool held;
    };
    const Case cases[] = {
        {1, 0, kChunk, true},
        {1, kChunk - 8, 8, true},  // a chunk taken stays held for the next piece of it
        {3, 10, 100, true},
        {6, 0, 100, true},
        {1, 0, 16, false},    // taken before a later chunk: let go, the caller reads it
        {2, 0, 16, false},    // its decoder failed: the caller reads it and meets the fault
        {0, 0, 16, false},    // never announced
        {6, 50, 100, false},  // past the end of the short last chunk
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.chunk);
      if (c.held)
        ASSERT_TRUE(TakeSoon(ahead, c.chunk, c.inside, got, c.n));
      else
        ASSERT_EQ(ahead.Take(c.chunk, c.inside, got, c.n), Taken::kYours);
      for (size_t i = 0; c.held && i < c.n; ++i)
        ASSERT_EQ(got[i], ByteAt(c.chunk * kChunk + c.inside + i));
    }
    std::lock_guard<std::mutex> lock(image.mu);
    EXPECT_EQ(image.decoded.size(), 6u);  // each chunk once
    EXPECT_LE(image.threads.size(), 2u);
    EXPECT_EQ(image.threads.count(std::this_thread::get_id()), 0u);
  }
  EXPECT_EQ(image.open, 0);  // each decoder closed, in its thread, before the destructor returned
}

TEST(ChunkReadAhead, AChunkBeingDecodedIsBusyAndIsDecodedOnce) {
  FakeImage image;
  image.hold = true;
  ChunkReadAhead ahead(kChunk, 4 * kChunk, 1, 8, image.Opener());
  ahead.Announce(0, kChunk);
  {
    std::unique_lock<std::mutex> lock(image.mu);
    ASSERT_TRUE(
        image.changed.wait_for(lock, std::chrono::seconds(10), [&] { return image.started == 1; }));
  }
  uint8_t b = 0;
  EXPECT_EQ(ahead.Take(0, 0, &b, 1), Taken::kBusy);
  {
    std::lock_guard<std::mutex> lock(image.mu);
    image.hold = false;
    image.changed.notify_all();
  }
  ASSERT_TRUE(TakeSoon(ahead, 0, 5, &b, 1));
  EXPECT_EQ(b, ByteAt(5));
  std::lock_guard<std::mutex> lock(image.mu);
  EXPECT_EQ(image.decoded.size(), 1u);
}

TEST(ChunkReadAhead, ChunksAnnouncedOneByOneAreAllDecodedByTheThreads) {
  // Each announcement wakes at most one thread, and the threads wake each other: none
  // of the chunks may be left queued with every thread asleep.
  FakeImage image;
  image.delay = std::chrono::milliseconds(1);
  ChunkReadAhead ahead(kChunk, 256 * kChunk, 4, 256, image.Opener());
  for (uint64_t c = 0; c < 256; ++c) {
    ahead.Announce(c * kChunk, kChunk);
    if (c % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // all idle
  }
  ASSERT_TRUE(image.WaitForDecoded(256));
  std::lock_guard<std::mutex> lock(image.mu);
  EXPECT_GT(image.threads.size(), 1u);
}

TEST(ChunkReadAhead, HoldsAtMostItsBoundAndGivesUpTheOldestFinishedFirst) {
  FakeImage image;
  ChunkReadAhead ahead(kChunk, 1000 * kChunk, 3, 4, image.Opener());
  ahead.Announce(0, 1000 * kChunk);  // only 4 fit
  ASSERT_TRUE(image.WaitForDecoded(4));
  uint8_t b = 0;
  ASSERT_TRUE(TakeSoon(ahead, 3, 0, &b, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(image.mu);
    EXPECT_EQ(image.decoded.size(), 4u);
  }
  EXPECT_EQ(ahead.Take(4, 0, &b, 1), Taken::kYours);
  // Later announcements make room by giving up finished chunks.
  ahead.Announce(10 * kChunk, 2 * kChunk);
  ASSERT_TRUE(image.WaitForDecoded(6));
  int held = 0;
  for (uint64_t c = 0; c < 4; ++c) held += ahead.Take(c, 0, &b, 1) == Taken::kCopied ? 1 : 0;
  EXPECT_EQ(held, 2);
  EXPECT_TRUE(TakeSoon(ahead, 10, 0, &b, 1));
  EXPECT_TRUE(TakeSoon(ahead, 11, 0, &b, 1));
}

TEST(ChunkReadAhead, EndsItsThreadsOnCloseAndWhenNoDecoderOpens) {
  {
    // Closed while its threads are busy and chunks are still queued.
    FakeImage image;
    image.delay = std::chrono::milliseconds(20);
    {
      ChunkReadAhead ahead(kChunk, 64 * kChunk, 3, 64, image.Opener());
      ahead.Announce(0, 64 * kChunk);
      ASSERT_TRUE(image.WaitForDecoded(1));
    }
    EXPECT_EQ(image.open, 0);
    std::lock_guard<std::mutex> lock(image.mu);
    EXPECT_LT(image.decoded.size(), 64u);
  }
  {
    // No decoder can be opened (the files are gone): every read is the caller's.
    FakeImage image;
    image.openFails = true;
    ChunkReadAhead ahead(kChunk, 8 * kChunk, 3, 8, image.Opener());
    ahead.Announce(0, 8 * kChunk);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ahead.Announce(0, 8 * kChunk);
    uint8_t b = 0;
    for (uint64_t c = 0; c < 8; ++c) EXPECT_EQ(ahead.Take(c, 0, &b, 1), Taken::kYours);
  }
}

}  // namespace
}  // namespace tvo
