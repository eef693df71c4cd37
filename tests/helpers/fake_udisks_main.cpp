// A stand-in for udisks2 on a test's private bus: Manager.ResolveDevice knows one
// node, Block.OpenDevice on its object answers as the test asks. Every call is
// appended to a log that the test reads.
//
//   tvo_fake_udisks ADDRESS NODE IMAGE ANSWER [DELAY_MS] LOG
//
// ANSWER: "ro" a descriptor of IMAGE opened read-only, "rw" one opened read-write,
// "denied" the error NotAuthorizedCanObtain, "dismissed" NotAuthorizedDismissed.
// Prints "ready" on stdout once it owns the name.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// ResolveDevice hands this path out and main registers the Block vtable on it, so a client that
// follows the reply reaches OpenDevice.
constexpr const char* kObject = "/org/freedesktop/UDisks2/block_devices/test0";

std::string g_node, g_image, g_answer, g_log;
int g_delayMs = 0;

// Opens, appends and closes for each line, so a call is in the file before its handler answers. A
// log that can't be opened drops the line silently.
void Log(const std::string& line) {
  if (FILE* f = std::fopen(g_log.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Reads only the first a{sv} argument and picks out "path"; the second is left unread. An unknown
// node is answered with an empty array rather than an error.
int ResolveDevice(sd_bus_message* m, void*, sd_bus_error*) {
  std::string path;
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  // Entering an entry returns 0 at the end of the array, which ends the loop with r at 0; a
  // negative r leaves it as an error.
  while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    if (std::strcmp(key, "path") == 0) {
      const char* value = nullptr;
      if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
      // The string belongs to the message, so it is copied for use after the walk.
      path = value;
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  Log("ResolveDevice " + path);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0)
    r = path == g_node ? sd_bus_message_append(reply, "ao", 1, kObject)
                       : sd_bus_message_append(reply, "ao", 0);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// The mode asked for is only logged; what the caller gets depends on g_answer alone.
int OpenDevice(sd_bus_message* m, void*, sd_bus_error* error) {
  const char* mode = nullptr;
  int r = sd_bus_message_read(m, "s", &mode);
  if (r < 0) return r;
  // Logged before the delay, so a test can see that the call arrived while its answer is still
  // pending.
  Log(std::string("OpenDevice ") + mode +
      " interactive=" + std::to_string(sd_bus_message_get_allow_interactive_authorization(m)));
  // Sleeps on the one thread that serves the bus, so other calls wait as well.
  if (g_delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs));
  if (g_answer == "denied")
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                            "Not authorized to perform operation");
  if (g_answer == "dismissed")
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed",
                            "The authentication dialog was dismissed");
  // An answer other than "rw" that gets this far opens the image read-only.
  const int fd = ::open(g_image.c_str(), (g_answer == "rw" ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return sd_bus_error_set_errno(error, errno);
  r = sd_bus_reply_method_return(m, "h", fd);  // the reply carries a copy
  ::close(fd);
  return r;
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ResolveDevice", "a{sv}a{sv}", "ao", ResolveDevice, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};
const sd_bus_vtable kBlock[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenDevice", "sa{sv}", "h", OpenDevice, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s ADDRESS NODE IMAGE ANSWER [DELAY_MS] LOG\n", argv[0]);
    return 2;
  }
  g_node = argv[2];
  g_image = argv[3];
  g_answer = argv[4];
  if (argc == 7) g_delayMs = std::atoi(argv[5]);
  // The log is the last argument in both forms: argv[5] without a delay, argv[6] with one.
  g_log = argv[argc - 1];

  // Each step runs only if the previous ones succeeded, so r keeps the first error. Descriptor
  // passing is settled while connecting and must be asked for before sd_bus_start.
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, argv[1]);
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_negotiate_fds(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/UDisks2/Manager",
                                 "org.freedesktop.UDisks2.Manager", kManager, nullptr);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.UDisks2.Block", kBlock,
                                 nullptr);
  // The name comes after the objects, so a client that sees it finds the methods in place.
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.UDisks2", 0);
  if (r < 0) {
    std::fprintf(stderr, "fake udisks: %s\n", std::strerror(-r));
    return 1;
  }
  std::printf("ready\n");
  // On a pipe stdout is block-buffered; without the flush the reader would wait for "ready"
  // indefinitely.
  std::fflush(stdout);
  for (;;) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) break;  // the bus went away: the test is over
    // More messages may be queued; wait only once sd_bus_process reports nothing left to do.
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
  }
  sd_bus_unref(bus);
  return 0;
}
