/*
 * Runs a FUSE server as a child process over a disk image and steers it while a test reads the
 * served file. The constructor forks the server, then polls until the served file shows up on a
 * device of its own, the server ends, or the wait runs out. Exactly one of ready_ and a text in
 * error_ comes out of that. Later commands travel as text lines written to a control file inside
 * the mount. pid_ stays positive as long as there is a child left to unmount and reap.
 */
#include "tests/support/fault_fuse.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/images.h"

namespace tvo::test {

namespace {

constexpr auto kMountWait = std::chrono::seconds(10);
constexpr auto kExitWait = std::chrono::seconds(10);

// True once pid has ended (reaped here); false when it still runs.
bool Reaped(pid_t pid) {
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once, when it is reaped. After
  // that the number may belong to another process, so callers set pid_ to -1 or stop using it.
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

std::string FaultFuse::Unavailable() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse to mount a FUSE file system";
  if (::geteuid() != 0 && !HaveTool("fusermount3"))
    return "fusermount3 is missing, and a user who is not root needs it to mount FUSE";
  if (::access(TVO_FAULT_FUSE_PATH, X_OK) != 0)
    return "the FUSE server " TVO_FAULT_FUSE_PATH " is not built";
  return {};
}

FaultFuse::FaultFuse(const std::string& image, Options options)
    : mountPoint_(dir_ / "mnt"), name_(options.name) {
  const std::string log = dir_ / "server.log";
  if (::mkdir(mountPoint_.c_str(), 0755) != 0) {
    error_ = "cannot make the mount point";
    return;
  }
  std::vector<std::string> args = {TVO_FAULT_FUSE_PATH, image, mountPoint_, name_};
  for (const auto& [off, len] : options.failing) {
    args.push_back("--fail");
    args.push_back(std::to_string(off) + ":" + std::to_string(len));
  }
  // UINT64_MAX stands for "no size given": the option is then left out of the command line.
  if (options.size != UINT64_MAX) {
    args.push_back("--size");
    args.push_back(std::to_string(options.size));
  }
  // Taken before the fork, while the folder is still a plain one, so that a different st_dev later
  // proves the file comes from the mount.
  struct stat folder {};
  ::stat(mountPoint_.c_str(), &folder);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The descriptors close on exec, but the copies dup2 makes do not, so the server keeps only 0,
    // 1 and 2 of these. Its output goes to the log that error_ quotes.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    // execv wants a null-terminated array of pointers; these point into args, which outlives the
    // call. If execv returns, _exit ends the child without running the test process's exit
    // handlers.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot start the FUSE server";
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kMountWait;
  while (std::chrono::steady_clock::now() < until) {
    struct stat st {};
    if (::stat(File().c_str(), &st) == 0 && st.st_dev != folder.st_dev) {
      ready_ = true;
      return;
    }
    if (Reaped(pid_)) {
      pid_ = -1;
      error_ = "the FUSE server ended: " + ReadFileBytes(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // pid_ is kept here, so the destructor still unmounts and ends a server that is merely slow.
  error_ = "the FUSE mount did not come up: " + ReadFileBytes(log);
}

FaultFuse::~FaultFuse() { Unmount(); }

void FaultFuse::Unmount() {
  // Also keeps -1 away from kill, where it would mean every process that may be signalled.
  if (pid_ <= 0) return;
  // The server ends by itself once its file system is unmounted.
  if (::geteuid() == 0) {
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
  } else {
    RunProgram({"fusermount3", "-u", "-z", mountPoint_});
  }
  // Both unmounts are lazy and return even while the file is in use, so the server may linger.
  // After kExitWait it is killed, and the blocking waitpid leaves no zombie.
  const auto until = std::chrono::steady_clock::now() + kExitWait;
  while (!Reaped(pid_)) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

bool FaultFuse::Tell(const std::string& line) {
  if (!ready_) return false;
  const int fd = ::open((mountPoint_ + "/control").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A command counts as taken only when one write accepts the whole line.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

bool FaultFuse::Fail(uint64_t offset, uint64_t length) {
  return Tell("fail " + std::to_string(offset) + " " + std::to_string(length) + "\n");
}

bool FaultFuse::Resize(uint64_t size) { return Tell("size " + std::to_string(size) + "\n"); }

bool FaultFuse::Heal() { return Tell("heal\n"); }

}  // namespace tvo::test
