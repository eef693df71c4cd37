// A file served through FUSE whose chosen byte ranges fail with EIO, as a disk with
// bad sectors fails, and which can be made to shrink: the media faults of a source,
// made real for a test (tests/helpers/fault_fuse_main.cpp serves it).
//
//   if (std::string why = test::FaultFuse::Unavailable(); !why.empty()) GTEST_SKIP() << why;
//   test::FaultFuse served(test::ImagePath("fat16.img"), {.failing = {{512 * 40, 512}}});
//   ASSERT_TRUE(served.Ready()) << served.Error();
//   RunCli({"scan", served.File()});   // sector 40 of the image reads as an I/O error
//   served.Fail(0, 512);               // more bad sectors, from now on
//   served.Resize(1 << 20);            // the source shrinks under the reader
//
// The constructor mounts the server in a temporary folder and waits until the file is
// there (10 s at most); the destructor unmounts it and waits for the server to end.
// Every read reaches the server (no page cache), so a range fails on every read that
// touches it, however often it is read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tvo::test {

class FaultFuse {
 public:
  struct Options {
    std::vector<std::pair<uint64_t, uint64_t>> failing;  // {offset, length} in bytes
    uint64_t size = UINT64_MAX;                          // the file's size: the image's
    std::string name = "disk.img";                       // the served file's name
  };

  // Why FUSE cannot be used here (no /dev/fuse, no fusermount3 for a user who is not
  // root), for GTEST_SKIP; "" when it can.
  static std::string Unavailable();

  explicit FaultFuse(const std::string& image, Options options);
  explicit FaultFuse(const std::string& image) : FaultFuse(image, Options{}) {}
  ~FaultFuse();
  FaultFuse(const FaultFuse&) = delete;
  FaultFuse& operator=(const FaultFuse&) = delete;

  bool Ready() const { return ready_; }
  // Why the mount did not come up (the server's own words).
  const std::string& Error() const { return error_; }
  // The served file, and the folder it is mounted on.
  std::string File() const { return mountPoint_ + "/" + name_; }
  const std::string& MountPoint() const { return mountPoint_; }
  // The server's process, for a test of what a FUSE mount's server holds.
  pid_t ServerPid() const { return pid_; }

  // From now on: [offset, offset + length) fails too; the file is size bytes long;
  // no range fails. False when the server did not take it.
  bool Fail(uint64_t offset, uint64_t length);
  bool Resize(uint64_t size);
  bool Heal();

 private:
  bool Tell(const std::string& line);
  void Unmount();

  TempDir dir_;
  std::string mountPoint_;
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
};

}  // namespace tvo::test
