#include "mount/run_mount.h"

#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace tvo {
namespace {

// The texts the user sees, followed by the folder or the cause.
constexpr char kTextNoFolder[] = "挂载点不存在: ";
constexpr char kTextNotAFolder[] = "挂载点不是文件夹: ";
constexpr char kTextFolderNotEmpty[] = "挂载点不是空文件夹: ";
constexpr char kTextNoFuseDevice[] = "无法使用 FUSE 设备 ";
constexpr char kTextMountFailed[] = "无法挂载到 ";
constexpr char kTextDetachFailed[] = "无法转入后台运行: ";
constexpr char kTextServeFailed[] = "文件系统意外停止: ";
constexpr char kTextNoBackground[] = "后台进程未能启动";
// fusermount3 prints its own reason.
constexpr char kTextRefusedByFusermount[] = "fusermount3 拒绝了挂载";

MountResult Failure(MountStatus status, std::string message) {
  return MountResult{status, std::move(message)};
}

// --- libfuse's messages -----------------------------------------------------
// While a mount is being made, what libfuse would print is kept for the result
// instead; at other times it goes to stderr as usual.

std::mutex gLogMutex;
bool gCapturing = false;
std::string gCaptured;

void LogToCapture(enum fuse_log_level /*level*/, const char* fmt, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof text, fmt, ap);
  std::lock_guard lock(gLogMutex);
  if (!gCapturing) {
    fputs(text, stderr);
    return;
  }
  gCaptured += text;
}

class LogCapture {
 public:
  LogCapture() {
    fuse_set_log_func(LogToCapture);
    std::lock_guard lock(gLogMutex);
    gCapturing = true;
    gCaptured.clear();
  }
  ~LogCapture() { End(); }
  // What libfuse said, trimmed; capture ends.
  std::string End() {
    std::lock_guard lock(gLogMutex);
    gCapturing = false;
    std::string text;
    text.swap(gCaptured);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
};

// --- the mount folder ---------------------------------------------------------

// The absolute folder to mount at (libfuse keeps the path for the unmount, and a
// background process leaves the working folder), or the failure.
std::optional<MountResult> CheckMountFolder(const std::string& dir, std::string* folder) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return Failure(MountStatus::kNoFolder, kTextNoFolder + dir);
    // A folder still mounted by a process that has ended says ENOTCONN.
    return Failure(MountStatus::kMountFailed, kTextMountFailed + dir + ": " + strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return Failure(MountStatus::kNotAFolder, kTextNotAFolder + dir);
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return Failure(MountStatus::kNoFolder, kTextNoFolder + dir);
  *folder = real;
  DIR* d = opendir(real);
  if (!d)
    return Failure(MountStatus::kMountFailed, kTextMountFailed + dir + ": " + strerror(errno));
  bool empty = true;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  if (!empty) return Failure(MountStatus::kFolderNotEmpty, kTextFolderNotEmpty + dir);
  return std::nullopt;
}

std::optional<MountResult> CheckFuseDevice(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return Failure(MountStatus::kNoFuseDevice, kTextNoFuseDevice + device + ": " + strerror(errno));
  close(fd);
  return std::nullopt;
}

// --- signals --------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP unmount every mount that this process serves. The
// handler only writes a byte to each serving mount's pipe (it may run on any
// thread, the caller's own included); a thread of each mount reads it and
// unmounts, and the session then ends as it does after `fusermount3 -u`.

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kMaxMounts = 16;
// The write ends of the pipes of the mounts being served; -1 for a free slot.
struct SignalSlot {
  std::atomic<int> fd{-1};
};
SignalSlot gSignalPipes[kMaxMounts];

std::mutex gHandlerMutex;
int gHandlerUsers = 0;
struct sigaction gFormerActions[3];
struct sigaction gFormerPipeAction;

void OnStopSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  for (SignalSlot& slot : gSignalPipes) {
    const int w = slot.fd.load();
    if (w >= 0) (void)!write(w, &byte, 1);
  }
  errno = saved;
}

// Unmounts lazily: a program that has a file open keeps reading it, and the
// session ends when the last one is closed.
void Unmount(const std::string& folder) {
  if (geteuid() == 0 && umount2(folder.c_str(), MNT_DETACH) == 0) return;
  const char* argv[] = {"fusermount3", "-u", "-q", "-z", "--", folder.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class SignalWatch {
 public:
  // Takes the signals for this mount; false when no slot or pipe was free.
  bool Install() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (pipe2(stop_, O_CLOEXEC) != 0) return false;
    std::lock_guard lock(gHandlerMutex);
    for (size_t i = 0; i < kMaxMounts && slot_ < 0; ++i) {
      int expected = -1;
      if (gSignalPipes[i].fd.compare_exchange_strong(expected, pipe_[1]))
        slot_ = static_cast<int>(i);
    }
    if (slot_ < 0) return false;
    if (gHandlerUsers++ == 0) {
      struct sigaction sa {};
      sa.sa_handler = OnStopSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      for (size_t i = 0; i < 3; ++i) sigaction(kStopSignals[i], &sa, &gFormerActions[i]);
      // A reader that goes away must not end the process.
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, &gFormerPipeAction);
    }
    return true;
  }

  // Starts the thread that unmounts folder on a signal (after a fork, in the
  // process that serves).
  void Watch(const std::string& folder) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    thread_ = std::thread([this, folder] {
      pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
      for (;;) {
        if (poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
          char bytes[16];
          while (read(pipe_[0], bytes, sizeof bytes) > 0) {
          }
          Unmount(folder);
        }
      }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  ~SignalWatch() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "", 1);
      thread_.join();
    }
    if (slot_ >= 0) {
      std::lock_guard lock(gHandlerMutex);
      gSignalPipes[slot_].fd.store(-1);
      if (--gHandlerUsers == 0) {
        for (size_t i = 0; i < 3; ++i) sigaction(kStopSignals[i], &gFormerActions[i], nullptr);
        sigaction(SIGPIPE, &gFormerPipeAction, nullptr);
      }
    }
    for (int fd : {pipe_[0], pipe_[1], stop_[0], stop_[1]})
      if (fd >= 0) close(fd);
  }

 private:
  int pipe_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  int slot_ = -1;
  std::thread thread_;
};

// --- the background ------------------------------------------------------------

enum class DetachOutcome { kCaller, kBackground, kFailed };

// Forks; the background process leaves the terminal's session and streams and
// tells the caller's process when it has, which waits for that.
DetachOutcome Detach(std::string* error) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *error = strerror(errno);
    return DetachOutcome::kFailed;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    *error = strerror(errno);
    close(ready[0]);
    close(ready[1]);
    return DetachOutcome::kFailed;
  }
  if (pid > 0) {
    close(ready[1]);
    char byte = 1;
    ssize_t n;
    while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    if (n == 1 && byte == 0) return DetachOutcome::kCaller;
    *error = kTextNoBackground;
    int status = 0;
    waitpid(pid, &status, 0);
    return DetachOutcome::kFailed;
  }
  close(ready[0]);
  setsid();
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    if (null > 2) close(null);
  }
  if (chdir("/") != 0) {
  }
  (void)!write(ready[1], "", 1);
  close(ready[1]);
  return DetachOutcome::kBackground;
}

std::string EscapeOptionValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == ',') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string MountOptionText(const MountOptions& options) {
  std::string text = "ro,default_permissions,subtype=trovanto,fsname=";
  text += EscapeOptionValue(options.sourceName.empty() ? "trovanto" : options.sourceName);
  if (options.allowOther) text += ",allow_other";
  return text;
}

MountResult RunMount(FindsView& view, const std::string& dir, const MountOptions& options) {
  std::string folder;
  if (std::optional<MountResult> r = CheckMountFolder(dir, &folder)) return *r;
  if (std::optional<MountResult> r = CheckFuseDevice(options.fuseDevice)) return *r;

  FuseFs fs(view, options.settings);
  const std::string optionText = MountOptionText(options);
  std::vector<const char*> argv = {"trovanto", "-o", optionText.c_str()};
  if (options.debug) argv.push_back("-d");
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));

  LogCapture capture;
  fuse_session* session =
      fuse_session_new(&args, &FuseFs::Operations(), sizeof(fuse_lowlevel_ops), &fs);
  fuse_opt_free_args(&args);
  if (!session)
    return Failure(MountStatus::kMountFailed, kTextMountFailed + dir + ": " + capture.End());

  // The signals are taken before the mount is made, so that none ends the
  // process between the mount and the loop and leaves the folder mounted.
  auto watch = std::make_unique<SignalWatch>();
  if (!watch->Install()) {
    fuse_session_destroy(session);
    return Failure(MountStatus::kMountFailed, kTextMountFailed + dir + ": " + strerror(EMFILE));
  }
  if (fuse_session_mount(session, folder.c_str()) != 0) {
    std::string why = capture.End();
    fuse_session_destroy(session);
    if (why.empty()) why = kTextRefusedByFusermount;
    return Failure(MountStatus::kMountFailed, kTextMountFailed + dir + ": " + why);
  }
  capture.End();

  if (options.keepRunning) {
    std::string why;
    switch (Detach(&why)) {
      case DetachOutcome::kCaller:
        // The background process holds the session now: this one lets go of
        // its copy without unmounting.
        watch.reset();
        fuse_session_destroy(session);
        return MountResult{MountStatus::kDetached, {}};
      case DetachOutcome::kFailed:
        watch.reset();
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        return Failure(MountStatus::kDetachFailed, kTextDetachFailed + why);
      case DetachOutcome::kBackground: break;
    }
  }

  watch->Watch(folder);
  fs.StartNotifying(session);
  if (options.onMounted) options.onMounted();

  fuse_loop_config* config = fuse_loop_cfg_create();
  const int served = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);

  fs.StopNotifying();
  watch.reset();
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  if (served != 0)
    return Failure(MountStatus::kServeFailed,
                   kTextServeFailed + std::string(strerror(served < 0 ? -served : served)));
  return MountResult{MountStatus::kUnmounted, {}};
}

}  // namespace tvo
