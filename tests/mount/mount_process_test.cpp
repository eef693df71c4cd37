// RunMount as the process that serves: ended by signals, detached into the
// background, run by a user without privileges.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "mount/run_mount.h"
#include "tests/mount/mount_fixture.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::IsMountPoint;
using test::PatternBytes;
using test::PatternContent;
using test::ReadFileBytes;
using test::RunProgram;
using test::TempDir;

constexpr uint64_t kSize = 3 * 1024 * 1024 + 11;

// Reads exactly n bytes from fd within seconds.
bool ReadWithin(int fd, void* out, size_t n, int seconds) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) <= 0) return false;
    const ssize_t r = read(fd, static_cast<char*>(out) + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The exit code of pid once it ends (within seconds), or -1 (it is killed then).
int WaitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// A view of one file, served by RunMount in a child process that writes a byte
// to the pipe once mounted and ends with 0 when RunMount says kUnmounted.
// before runs first in the child (to drop privileges).
pid_t ServeInChild(const std::string& dir, int readyFd, const std::function<void()>& before = {}) {
  FindsView view;
  view.AddFile(kRootNode, "file.bin", kSize, {}, std::make_shared<PatternContent>(3, kSize));
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (before) before();
  MountOptions options;
  options.onMounted = [&] { (void)!write(readyFd, "m", 1); };
  const MountResult r = RunMount(view, dir, options);
  _exit(r.status == MountStatus::kUnmounted ? 0 : 1);
}

class MountProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(pipe2(ready_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (int fd : ready_)
      if (fd >= 0) close(fd);
  }
  int ready_[2] = {-1, -1};
};

TEST_F(MountProcessTest, EachStopSignalUnmountsAndEndsWithZero) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir mnt;
    const pid_t pid = ServeInChild(mnt.path(), ready_[1]);
    char byte = 0;
    ASSERT_TRUE(ReadWithin(ready_[0], &byte, 1, 20)) << sig;
    EXPECT_TRUE(ReadFileBytes(mnt / "file.bin") == PatternBytes(3, 0, kSize)) << sig;
    kill(pid, sig);
    EXPECT_EQ(WaitExit(pid, 20), 0) << sig;
    EXPECT_FALSE(IsMountPoint(mnt.path())) << sig;
  }
}

// The unmount is lazy: a file that is open is read to its end, then the process
// ends.
TEST_F(MountProcessTest, SignalLetsAnOpenFileBeReadToTheEnd) {
  TempDir mnt;
  const pid_t pid = ServeInChild(mnt.path(), ready_[1]);
  char byte = 0;
  ASSERT_TRUE(ReadWithin(ready_[0], &byte, 1, 20));
  const int fd = open((mnt / "file.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string bytes(kSize, '\0');
  ASSERT_EQ(read(fd, bytes.data(), 4096), 4096);
  kill(pid, SIGTERM);
  EXPECT_TRUE(Eventually([&] { return !IsMountPoint(mnt.path()); }));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still serving
  size_t got = 4096;
  while (got < kSize) {
    const ssize_t n = read(fd, bytes.data() + got, kSize - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_TRUE(bytes == PatternBytes(3, 0, kSize));
  close(fd);
  EXPECT_EQ(WaitExit(pid, 20), 0);
}

TEST_F(MountProcessTest, KeepRunningDetachesOnceMounted) {
  TempDir mnt;
  FindsView view;
  view.AddFile(kRootNode, "file.bin", kSize, {}, std::make_shared<PatternContent>(3, kSize));
  const pid_t caller = fork();
  if (caller == 0) {
    MountOptions options;
    options.keepRunning = true;
    options.onMounted = [&] {
      const pid_t me = getpid();
      (void)!write(ready_[1], &me, sizeof me);
    };
    const MountResult r = RunMount(view, mnt.path(), options);
    if (r.status == MountStatus::kDetached) _exit(10);
    // The background process, once unmounted, tells how its run ended.
    const char ended = r.status == MountStatus::kUnmounted ? 0 : 1;
    (void)!write(ready_[1], &ended, 1);
    _exit(0);
  }
  // The caller's process returns at once, with the mount standing.
  EXPECT_EQ(WaitExit(caller, 20), 10);
  EXPECT_TRUE(IsMountPoint(mnt.path()));
  pid_t background = 0;
  ASSERT_TRUE(ReadWithin(ready_[0], &background, sizeof background, 20));
  EXPECT_NE(background, caller);
  EXPECT_EQ(getsid(background), background);
  char cwd[64] = {};
  EXPECT_GT(readlink(("/proc/" + std::to_string(background) + "/cwd").c_str(), cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "/");
  EXPECT_TRUE(ReadFileBytes(mnt / "file.bin") == PatternBytes(3, 0, kSize));

  const test::CliResult u = RunProgram({"fusermount3", "-u", mnt.path()});
  EXPECT_EQ(u.exitCode, 0) << u.err;
  char ended = -1;
  ASSERT_TRUE(ReadWithin(ready_[0], &ended, 1, 20));
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(IsMountPoint(mnt.path()));
}

// A user without privileges mounts through fusermount3, and a signal unmounts
// through it too. Acting as that user needs root.
TEST_F(MountProcessTest, UserWithoutPrivilegesMountsThroughFusermount) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  TempDir top;
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  const std::string mnt = top / "mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  ASSERT_EQ(chown(mnt.c_str(), kNobody, kNobody), 0);
  const pid_t pid = ServeInChild(mnt, ready_[1], [] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
  });
  char byte = 0;
  ASSERT_TRUE(ReadWithin(ready_[0], &byte, 1, 20));
  const std::string info = ReadFileBytes("/proc/self/mountinfo");
  const size_t at = info.find(" " + mnt + " ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(info.substr(at, info.find('\n', at) - at).find("user_id=65534"), std::string::npos);
  // The mount is that user's: root is refused, the user reads.
  struct stat st {};
  errno = 0;
  EXPECT_EQ(stat((mnt + "/file.bin").c_str(), &st), -1);
  EXPECT_EQ(errno, EACCES);
  const test::CliResult cat = RunProgram(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat", mnt + "/file.bin"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_TRUE(cat.out == PatternBytes(3, 0, kSize));

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 20), 0);
  EXPECT_FALSE(IsMountPoint(mnt));
}

}  // namespace
}  // namespace tvo
