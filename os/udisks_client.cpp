/*
 * Gets a read-only descriptor of a device node by asking udisks2 over the system bus. One request
 * opens a connection, resolves the node to an object path and then calls OpenDevice on that
 * object; the first step that fails ends the request, and its status and text go back to the
 * caller. The exchange runs on the caller's thread, or on a worker while the caller's callback is
 * served. The small wrapper structs release the connection, the messages and the errors whichever
 * way a function returns.
 */
#include "os/udisks_client.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

namespace tvo {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
// Compared as a prefix, so that longer names such as NotAuthorizedDismissed count as a refusal
// too.
constexpr const char* kNotAuthorizedPrefix = "org.freedesktop.UDisks2.Error.NotAuthorized";

// A password prompt takes as long as the user does: OpenDevice waits without limit.
constexpr uint64_t kNoTimeout = UINT64_MAX;

// The release call accepts null, so a connection that never opened needs no special case.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};
struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};
struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
};

UdisksOpenResult Failure(UdisksStatus status, std::string detail) {
  UdisksOpenResult r;
  r.status = status;
  r.detail = std::move(detail);
  return r;
}

// What a failed call means for the user. Without an error name the connection
// itself failed (no daemon behind the address, authentication refused).
UdisksOpenResult CallFailure(const sd_bus_error& e, int r) {
  // sd-bus returns a negative errno value, hence the minus sign before strerror.
  if (!sd_bus_error_is_set(&e)) return Failure(UdisksStatus::kNoBus, std::strerror(-r));
  const std::string name = e.name;
  std::string detail = name + (e.message ? std::string(": ") + e.message : std::string());
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
    return Failure(UdisksStatus::kNoService, std::move(detail));
  if (name.compare(0, std::strlen(kNotAuthorizedPrefix), kNotAuthorizedPrefix) == 0)
    return Failure(UdisksStatus::kNotAuthorized, std::move(detail));
  if (name == SD_BUS_ERROR_NO_REPLY || name == SD_BUS_ERROR_DISCONNECTED)
    return Failure(UdisksStatus::kNoBus, std::move(detail));
  return Failure(UdisksStatus::kFailed, std::move(detail));
}

// Manager.ResolveDevice: the object path of the block device at node. Status
// kOpened here means "resolved"; any other is the failure to report.
UdisksOpenResult ResolveDevice(sd_bus* bus, const std::string& node, std::string* object) {
  Error error;
  Message reply;
  // The arguments are two dictionaries: one entry, "path" with a string variant, then 0 entries
  // for the options.
  int r = sd_bus_call_method(bus, kService, kManagerPath, kManagerInterface, "ResolveDevice",
                             &error.e, &reply.m, "a{sv}a{sv}", 1, "path", "s", node.c_str(), 0);
  if (r < 0) return CallFailure(error.e, r);
  const char* path = nullptr;
  // The reply is an array of object paths, of which the first is taken. Reading from an empty
  // array returns 0, which ends in the failure below just as an error does.
  r = sd_bus_message_enter_container(reply.m, 'a', "o");
  if (r > 0) r = sd_bus_message_read(reply.m, "o", &path);
  if (r <= 0 || path == nullptr)
    return Failure(UdisksStatus::kFailed, "udisks2 knows no block device " + node);
  *object = path;
  // Failure serves only to fill in the status here; fd stays -1, as nothing is open yet.
  return Failure(UdisksStatus::kOpened, {});
}

// Block.OpenDevice("r") on object: the descriptor, checked to be read-only.
UdisksOpenResult OpenDevice(sd_bus* bus, const std::string& object) {
  Message call;
  int r = sd_bus_message_new_method_call(bus, &call.m, kService, object.c_str(), kBlockInterface,
                                         "OpenDevice");
  if (r >= 0) r = sd_bus_message_append(call.m, "sa{sv}", "r", 0);
  if (r < 0) return Failure(UdisksStatus::kFailed, std::strerror(-r));
  Error error;
  Message reply;
  r = sd_bus_call(bus, call.m, kNoTimeout, &error.e, &reply.m);
  if (r < 0) return CallFailure(error.e, r);
  int passed = -1;
  r = sd_bus_message_read(reply.m, "h", &passed);
  if (r <= 0 || passed < 0) return Failure(UdisksStatus::kFailed, "OpenDevice gave no descriptor");
  // The message owns the descriptor it carries.
  const int fd = ::fcntl(passed, F_DUPFD_CLOEXEC, 3);
  // The copy outlives reply, which closes its own descriptor on return. It is numbered 3 or
  // higher, clear of the standard streams.
  if (fd < 0) return Failure(UdisksStatus::kFailed, std::strerror(errno));
  // Asks the kernel for the real access mode instead of relying on the "r" that was requested.
  // O_PATH needs its own test: such a descriptor can show the same access bits as O_RDONLY and yet
  // cannot be read.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || (flags & O_PATH) != 0) {
    ::close(fd);
    return Failure(UdisksStatus::kNotReadOnly, "the descriptor handed back is not read-only");
  }
  UdisksOpenResult ok;
  ok.status = UdisksStatus::kOpened;
  ok.fd = fd;
  return ok;
}

// Opens a connection of its own for each request, so the function can run on a worker thread
// without sharing a bus object.
UdisksOpenResult AskUdisks(const std::string& node) {
  Bus bus;
  // sd_bus_open_system takes DBUS_SYSTEM_BUS_ADDRESS when it is set.
  int r = sd_bus_open_system(&bus.bus);
  if (r < 0) return Failure(UdisksStatus::kNoBus, std::strerror(-r));
  // Has to precede the calls: messages made on this bus from now on carry the flag that lets
  // polkit prompt the user. Without it a needed password means a refusal.
  sd_bus_set_allow_interactive_authorization(bus.bus, 1);
  std::string object;
  UdisksOpenResult resolved = ResolveDevice(bus.bus, node, &object);
  if (resolved.status != UdisksStatus::kOpened) return resolved;
  return OpenDevice(bus.bus, object);
}

}  // namespace

UdisksOpenResult OpenThroughUdisks(const std::string& node,
                                   const std::function<void()>& whileWaiting) {
  if (!whileWaiting) return AskUdisks(node);
  // The task holds its own copy of node and hands the result, or an exception, to the future.
  std::packaged_task<UdisksOpenResult()> task([node] { return AskUdisks(node); });
  std::future<UdisksOpenResult> answer = task.get_future();
  std::thread worker(std::move(task));
  // Waits at most 15 ms per round and wakes early when the answer comes, so a quick answer may
  // arrive before whileWaiting has run at all.
  while (answer.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
    whileWaiting();
  worker.join();
  return answer.get();
}

const char* UdisksStatusText(UdisksStatus status) {
  switch (status) {
    case UdisksStatus::kOpened: return "opened";
    case UdisksStatus::kNoBus: return "no system bus";
    case UdisksStatus::kNoService: return "udisks2 is not running";
    case UdisksStatus::kNotAuthorized: return "not authorized";
    case UdisksStatus::kNotReadOnly: return "the descriptor it gave was not read-only";
    case UdisksStatus::kFailed: return "failed";
  }
  // Reached only by a value outside the enumeration.
  return "failed";
}

}  // namespace tvo
