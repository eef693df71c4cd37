// A D-Bus of the test's own with a stand-in for udisks2 on it (tests/helpers/
// fake_udisks_main.cpp), and a scope in which the test runs as nobody. No
// GoogleTest in here: the window's Qt tests use it too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tvo::test {

// A folder that nobody may enter (0755) but whose files are root's own.
class SharedDir {
 public:
  SharedDir();
  ~SharedDir();
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A dbus-daemon on a socket of its own that lets every user talk to every name.
// Ok() is false when it could not be started (Error() says why).
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool Ok() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  const std::string& Address() const { return address_; }

 private:
  SharedDir dir_;
  std::string address_;
  std::string error_;
  pid_t pid_ = -1;
};

// The stand-in on a bus: it resolves node and answers OpenDevice with answer
// ("ro", "rw", "denied", "dismissed"; see the helper), after delayMs.
class FakeUdisks {
 public:
  FakeUdisks(const PrivateBus& bus, const std::string& node, const std::string& image,
             const std::string& answer, int delayMs = 0);
  ~FakeUdisks();
  FakeUdisks(const FakeUdisks&) = delete;
  FakeUdisks& operator=(const FakeUdisks&) = delete;
  bool Ok() const { return pid_ > 0; }
  // The calls it took, one line each ("ResolveDevice /x", "OpenDevice r interactive=1").
  std::vector<std::string> Calls() const;

 private:
  std::string log_;
  pid_t pid_ = -1;
};

// A program of the system's own (the real udisks2 daemon, say) started as root
// with DBUS_SYSTEM_BUS_ADDRESS pointing at bus; Ok() once it owns name (10 s at
// most). Stopped with SIGTERM at the end.
class BusService {
 public:
  BusService(const PrivateBus& bus, const std::vector<std::string>& argv, const std::string& name);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  bool Ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// DBUS_SYSTEM_BUS_ADDRESS for the life of the object, then as it was.
class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address);
  ~SystemBusAddress();

 private:
  bool had_ = false;
  std::string old_;
};

// The effective user and group become nobody's (65534) for the life of the object
// (the process keeps root as its saved user, to come back). Only as root.
class AsNobody {
 public:
  AsNobody();
  ~AsNobody();
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};

inline constexpr uid_t kNobody = 65534;

}  // namespace tvo::test
