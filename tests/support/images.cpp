/*
 * Unpacks test images into a folder of this process and runs programs for tests, both through
 * Spawn, which sends output to files. RunCli goes through RunCliUnder to RunProgram, which reads
 * those files back into a CliResult. ImagePath holds its lock from the check for a cached image to
 * the rename, so two threads do not unpack the same one at once.
 */
#include "tests/support/images.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace tvo::test {

namespace {

std::string CacheDir() {
  static std::string dir = [] {
    std::string d =
        "/tmp/tvo-test-images-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

struct CacheCleanup {
  // Builds the path again instead of calling CacheDir, whose static string may already be
  // destroyed at exit. The error code keeps file system errors from being thrown out of a
  // destructor.
  ~CacheCleanup() {
    std::error_code ec;
    std::filesystem::remove_all(
        "/tmp/tvo-test-images-" + std::to_string(getuid()) + "-" + std::to_string(getpid()), ec);
  }
} g_cleanup;

// Returns -1 when the program cannot be started or waited for, its exit code when it ends
// normally, and 128 plus the signal number when it is killed: signal 9 gives 137.
int Spawn(const std::vector<std::string>& argv, const std::string& outPath,
          const std::string& errPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string ImagePath(const std::string& name) {
  static std::mutex m;
  std::lock_guard lock(m);
  const std::string out = CacheDir() + "/" + name;
  if (access(out.c_str(), R_OK) == 0) return out;
  const std::string src = std::string(TVO_TEST_DATA_DIR) + "/" + name + ".xz";
  if (access(src.c_str(), R_OK) != 0) {
    ADD_FAILURE() << "missing test image " << src;
    return out;
  }
  // Unpacking under another name first means a failed run leaves nothing at the final path, which
  // the check above would take for a complete image.
  const std::string tmp = out + ".part";
  if (Spawn({"xz", "-dc", src}, tmp, "/dev/null") != 0) {
    ADD_FAILURE() << "cannot decompress " << src;
    return out;
  }
  std::rename(tmp.c_str(), out.c_str());
  return out;
}

CliResult RunCli(const std::vector<std::string>& args) { return RunCliUnder({}, args); }

CliResult RunCliUnder(const std::vector<std::string>& runner,
                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = runner;
  argv.push_back(TVO_CLI_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

bool HaveTool(const std::string& name) {
  const std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string SeededBytes(uint32_t seed, size_t size) {
  uint32_t x = seed * 2654435761u;
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // The sequence relies on unsigned arithmetic wrapping at 32 bits. Seed 0 gives x = 12345
    // first, whose bits 16 to 23 make the byte 0.
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

CliResult RunProgram(const std::vector<std::string>& argv) {
  TempDir dir;
  CliResult r;
  r.exitCode = Spawn(argv, dir / "out", dir / "err");
  r.out = ReadFileBytes(dir / "out");
  r.err = ReadFileBytes(dir / "err");
  return r;
}

}  // namespace tvo::test
