/*
 * Makes file contents that can be recomputed from a seed and an offset, and runs a real mount on a
 * thread beside the test. The MountedView constructor blocks until the mount is up or has failed;
 * Unmount and the destructor end it and join that thread.
 */
#include "tests/mount/mount_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/images.h"

namespace tvo::test {

// Within a 512-byte block only offset * 7 changes: with seed 0, offsets 0, 1 and 2 give 0, 7 and
// 14. The block number is mixed in through the top byte of the product.
uint8_t PatternByte(uint32_t seed, uint64_t offset) {
  uint64_t x = (offset >> 9) * 0x9E3779B97F4A7C15ull + seed;
  x ^= x >> 29;
  return static_cast<uint8_t>((x * 0xBF58476D1CE4E5B9ull >> 56) + offset * 7);
}

std::string PatternBytes(uint32_t seed, uint64_t offset, size_t length) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(PatternByte(seed, offset + i));
  return s;
}

ContentRead PatternContent::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  size_t seen = largestRead_.load();
  // Reads may run at once; a failed exchange reloads seen, so a smaller size never replaces a
  // larger one.
  while (out.size() > seen && !largestRead_.compare_exchange_weak(seen, out.size())) {
  }
  if (offset >= size_) return {};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  // Both ranges are half-open. With [4096, 8192) failing, 96 bytes at 4000 succeed and 97 fail.
  // Equal bounds, the default, turn failures off.
  if (failFrom_ < failTo_ && offset < failTo_ && offset + n > failFrom_) return {0, true};
  for (size_t i = 0; i < n; ++i) out[i] = PatternByte(seed_, offset + i);
  return {n, false};
}

std::string WhyNoFuse() {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return "/dev/fuse cannot be opened here";
  close(fd);
  if (getuid() != 0 && !HaveTool("fusermount3")) return "fusermount3 is not installed";
  return {};
}

bool IsMountPoint(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    fields >> id >> parent >> dev >> root >> point;
    if (point == path) return true;
  }
  return false;
}

MountedView::MountedView(FindsView& view, const std::string& dir, MountOptions options)
    : dir_(dir) {
  std::future<void> up = up_.get_future();
  running_ = true;
  thread_ = std::thread([this, &view, options]() mutable {
    bool served = false;
    options.onMounted = [&] {
      served = true;
      up_.set_value();
    };
    result_ = RunMount(view, dir_, options);
    // Releases the waiting constructor. The flag keeps the promise from being set twice, which
    // would throw.
    if (!served) up_.set_value();  // the mount failed
  });
  if (up.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the mount did not come up";
    return;
  }
  mounted_ = IsMountPoint(dir_);
  if (!mounted_) {
    thread_.join();
    running_ = false;
  }
}

MountResult MountedView::Unmount() {
  if (!running_) return result_;
  if (mounted_) {
    const CliResult u = RunProgram({"fusermount3", "-u", dir_});
    EXPECT_EQ(u.exitCode, 0) << u.err;
  }
  // The thread writes result_, so it is read only after the join.
  thread_.join();
  running_ = false;
  return result_;
}

MountedView::~MountedView() {
  // Detaches lazily, so a file still open cannot make the unmount fail as busy.
  if (running_ && IsMountPoint(dir_)) RunProgram({"fusermount3", "-u", "-z", dir_});
  if (thread_.joinable()) thread_.join();
}

}  // namespace tvo::test
