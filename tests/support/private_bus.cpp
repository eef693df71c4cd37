/*
 * Starts the child processes a test needs on a D-Bus of its own and stops them again: a
 * dbus-daemon on a socket in a fresh folder, then on that bus the helper that plays udisks or a
 * given service program. The three classes share Spawn and Stop, and the pid kept between the two
 * decides what there is to stop. The bus must be Ok first, or its clients start nothing. Two scope
 * objects change the whole process, one its environment and one its effective ids, and put it back
 * when destroyed.
 */
#include "tests/support/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace tvo::test {

namespace {

// Returns the child's pid, or -1 when it could not be started. The child gets the environment as
// it is at this moment, which is how SystemBusAddress reaches it. argv must hold at least the
// program's name.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, bool quiet = false) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // dbus-daemon's notes (it cannot raise its descriptor limit in a container).
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The copy made by dup2 stays open across exec even when stdoutFd itself is close-on-exec.
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// A pid of 0 or -1 must not reach kill(), which would signal the caller's process group or every
// process it may signal. The wait has no time limit, so the child has to end on SIGTERM.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

SharedDir::SharedDir() {
  char tmpl[] = "/tmp/tvo-bus-XXXXXX";
  // mkdtemp() makes the folder 0700, so other users need the chmod to get in.
  if (mkdtemp(tmpl)) {
    path_ = tmpl;
    ::chmod(path_.c_str(), 0755);
  }
}

SharedDir::~SharedDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

PrivateBus::PrivateBus() {
  const std::string socket = dir_ / "bus";
  address_ = "unix:path=" + socket;
  {
    // The inner block closes the stream, so the whole file is written before the daemon reads it.
    std::ofstream conf(dir_ / "bus.conf");
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <listen>"
         << address_
         << "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
  }
  pid_ = Spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir_ / "bus.conf")},
               -1, true);
  if (pid_ <= 0) {
    error_ = "dbus-daemon could not be started";
    return;
  }
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    // Connecting to a Unix socket takes write permission on it, hence 0777 for users other than
    // its owner.
    if (::stat(socket.c_str(), &st) == 0) {
      ::chmod(socket.c_str(), 0777);
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = "dbus-daemon did not open its socket";
  Stop(pid_);
  pid_ = -1;
}

// The daemon has ended before dir_, a member, removes its folder.
PrivateBus::~PrivateBus() { Stop(pid_); }

FakeUdisks::FakeUdisks(const PrivateBus& bus, const std::string& node, const std::string& image,
                       const std::string& answer, int delayMs) {
  char tmpl[] = "/tmp/tvo-fake-udisks-XXXXXX";
  const int logFd = mkstemp(tmpl);
  if (logFd >= 0) ::close(logFd);
  log_ = tmpl;
  int out[2];
  if (!bus.Ok() || ::pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = Spawn(
      {TVO_FAKE_UDISKS_PATH, bus.Address(), node, image, answer, std::to_string(delayMs), log_},
      out[1]);
  ::close(out[1]);
  // Wait for "ready": the name is owned, calls will reach it.
  std::string got;
  pollfd p{out[0], POLLIN, 0};
  // The word may come in pieces, "rea" then "dy", so the output is collected. The 10 s apply to
  // each wait, not to their sum.
  while (pid_ > 0 && got.find("ready") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char buf[64];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (got.find("ready") == std::string::npos) {
    Stop(pid_);
    pid_ = -1;
  }
}

FakeUdisks::~FakeUdisks() {
  Stop(pid_);
  ::unlink(log_.c_str());
}

std::vector<std::string> FakeUdisks::Calls() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

BusService::BusService(const PrivateBus& bus, const std::vector<std::string>& argv,
                       const std::string& name) {
  if (!bus.Ok()) return;
  // Has to be in place before Spawn passes the environment on; the old value is back when the
  // constructor ends.
  SystemBusAddress address(bus.Address());
  pid_ = Spawn(argv, -1, true);
  if (pid_ <= 0) return;
  sd_bus* client = nullptr;
  if (sd_bus_new(&client) < 0) return;
  if (sd_bus_set_address(client, bus.Address().c_str()) >= 0 &&
      sd_bus_set_bus_client(client, 1) >= 0 && sd_bus_start(client) >= 0) {
    for (int i = 0; i < 200 && !ok_; ++i) {
      sd_bus_message* reply = nullptr;
      int owned = 0;
      if (sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                             name.c_str()) >= 0 &&
          sd_bus_message_read(reply, "b", &owned) > 0 && owned)
        ok_ = true;
      sd_bus_message_unref(reply);
      int status = 0;
      if (!ok_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Already reaped here: the destructor must not signal a number the system may have given
        // to another process.
        pid_ = -1;
        break;
      }
      if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  sd_bus_flush_close_unref(client);
}

BusService::~BusService() { Stop(pid_); }

SystemBusAddress::SystemBusAddress(const std::string& address) {
  if (const char* v = ::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    // had_ tells a variable that was set but empty from one that was not set.
    had_ = true;
    old_ = v;
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

SystemBusAddress::~SystemBusAddress() {
  if (had_)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_.c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

AsNobody::AsNobody() {
  if (::geteuid() != 0) return;
  // Group before user: once the user is nobody, the right to change the group is gone.
  ok_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
  if (!ok_) ::setegid(0);
}

AsNobody::~AsNobody() {
  if (!ok_) return;
  ::seteuid(0);
  ::setegid(0);
}

}  // namespace tvo::test
