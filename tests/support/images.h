// The small real images under tests/data, committed xz-compressed with the script
// that made them, and a way to run trovanto-cli from a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvo::test {

// Path of tests/data/<name> decompressed from <name>.xz into a cache folder under
// /tmp (made once per process and user). Fails the test when it is missing.
std::string ImagePath(const std::string& name);

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs trovanto-cli with the arguments (no shell involved); stdin is /dev/null.
CliResult RunCli(const std::vector<std::string>& args);
// Runs a program found on PATH the same way; exit code -1 when it cannot start.
CliResult RunProgram(const std::vector<std::string>& argv);
// RunCli with a program in front that runs it (setpriv ... as another user).
CliResult RunCliUnder(const std::vector<std::string>& runner, const std::vector<std::string>& args);

// True when a program of that name is on PATH.
bool HaveTool(const std::string& name);

// The same bytes as the `gen` function of tests/data/seeded-files.sh makes from a seed:
// what the files on the script-made images hold.
std::string SeededBytes(uint32_t seed, size_t size);

}  // namespace tvo::test
