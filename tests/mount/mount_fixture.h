// What the mount's tests share: file contents over known bytes (one of them
// failing in a chosen range), and a view mounted by RunMount on a thread of the
// test, unmounted with fusermount3.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "mount/finds_view.h"
#include "mount/run_mount.h"

namespace tvo::test {

// The byte of a pattern file at offset: differs between neighbouring bytes and
// between blocks, so that a shifted or misplaced block shows.
uint8_t PatternByte(uint32_t seed, uint64_t offset);
std::string PatternBytes(uint32_t seed, uint64_t offset, size_t length);

// Content of PatternByte(seed, ...) up to size; a read that touches
// [failFrom, failTo) fails. Keeps the largest read it was asked for.
class PatternContent final : public FileContent {
 public:
  PatternContent(uint32_t seed, uint64_t size, uint64_t failFrom = 0, uint64_t failTo = 0)
      : seed_(seed), size_(size), failFrom_(failFrom), failTo_(failTo) {}
  ContentRead ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  size_t largestRead() const { return largestRead_.load(); }

 private:
  const uint32_t seed_;
  const uint64_t size_;
  const uint64_t failFrom_, failTo_;
  std::atomic<size_t> largestRead_{0};
};

// Why the mount's tests cannot run here ("" when they can).
std::string WhyNoFuse();

// True when something is mounted at path (/proc/self/mountinfo).
bool IsMountPoint(const std::string& path);

// The view mounted at dir by RunMount on a thread of its own, from construction
// until Unmount (or destruction).
class MountedView {
 public:
  MountedView(FindsView& view, const std::string& dir, MountOptions options = {});
  ~MountedView();
  // False when the mount did not come up; result() then says why (RunMount has
  // returned).
  bool mounted() const { return mounted_; }
  // fusermount3 -u, then waits for RunMount to return; its result.
  MountResult Unmount();
  const MountResult& result() const { return result_; }

 private:
  std::string dir_;
  std::thread thread_;
  std::promise<void> up_;
  bool mounted_ = false;
  bool running_ = false;
  MountResult result_;
};

}  // namespace tvo::test
