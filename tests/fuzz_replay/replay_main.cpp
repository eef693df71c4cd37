// Runs kept fuzz inputs through a target's LLVMFuzzerTestOneInput outside
// libFuzzer: each file named on the command line, and each regular file of each
// folder named, in name order. Each input must finish within the time limit, and
// the process must stay below the memory limit at the end.
//
//   replay_<target> [--seconds=N] [--rss-limit-mb=N] FILE_OR_FOLDER...
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Replays stored inputs one after another in a single process, each under its own alarm. Arguments
// are first gathered into one list, and a bad path ends the run before any input is used. The name
// of the current input is kept in a global buffer so that the alarm handler can report it. Memory
// is judged once, after the last input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// A plain array, because a signal handler may not safely use std::string or stdio; write and _exit
// are allowed there.
char g_current[4096];

void OnAlarm(int) {
  static const char msg[] = "replay: input took too long (a hang?): ";
  (void)!write(2, msg, sizeof msg - 1);
  (void)!write(2, g_current, strlen(g_current));
  (void)!write(2, "\n", 1);
  _exit(3);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  // With --seconds=0 there is no time limit, since alarm(0) sets no timer.
  unsigned seconds = 120;
  long rssLimitMb = 2048;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (StartsWith(arg, "--seconds=")) {
      seconds = static_cast<unsigned>(std::strtoul(arg.c_str() + 10, nullptr, 10));
    } else if (StartsWith(arg, "--rss-limit-mb=")) {
      rssLimitMb = std::strtol(arg.c_str() + 15, nullptr, 10);
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& e : fs::directory_iterator(arg))
        if (e.is_regular_file()) files.push_back(e.path());
      // A directory iterator gives files in no fixed order; sorting makes runs repeatable.
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(arg)) {
      inputs.emplace_back(arg);
    } else {
      std::fprintf(stderr, "replay: no such file or folder: %s\n", arg.c_str());
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs to replay\n");
    return 2;
  }
  signal(SIGALRM, OnAlarm);
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set and ends up here, while an empty file
    // is still replayed with size 0.
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
      return 2;
    }
    // Filled before the alarm is set, so the handler never reports the previous input.
    std::snprintf(g_current, sizeof g_current, "%s", p.c_str());
    std::printf("replay %s (%zu bytes)\n", p.c_str(), bytes.size());
    // Flushed so that the name is already out if the input crashes the process.
    std::fflush(stdout);
    alarm(seconds);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    alarm(0);
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in KiB. It is the peak of the whole process, so one large input is
  // enough to exceed the limit.
  long peakMb = ru.ru_maxrss / 1024;
  std::printf("replayed %zu inputs, peak memory %ld MiB\n", inputs.size(), peakMb);
  if (peakMb > rssLimitMb) {
    std::fprintf(stderr, "replay: peak memory %ld MiB is above the limit of %ld MiB\n", peakMb,
                 rssLimitMb);
    return 1;
  }
  return 0;
}
