// What trovanto-cli draws on a terminal, run on a pseudo-terminal: the progress
// line and the listing's header; and that neither reaches a pipe.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

struct TtyResult {
  int exitCode = -1;
  std::string text;  // stdout and stderr, as the terminal got them
};

TtyResult RunOnTerminal(std::vector<std::string> args) {
  args.insert(args.begin(), TVO_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  TtyResult r;
  if (pid < 0) return r;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed the terminal
    r.text.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

constexpr const char* kRedraw = "\r\033[K";

TEST(ProgressLine, OnATerminalOnlyAndNotWithQuiet) {
  const std::string demo = test::ImagePath("demo-fat16.img");
  TtyResult tty = RunOnTerminal({"scan", demo});
  ASSERT_EQ(tty.exitCode, 0) << tty.text;
  EXPECT_NE(tty.text.find(kRedraw), std::string::npos) << tty.text;
  // The line: the status text, a bar, the count against the total, a percentage.
  EXPECT_NE(tty.text.find(": 首次 FAT 扫描正在进行... ["), std::string::npos) << tty.text;
  EXPECT_NE(tty.text.find("] 0/4   0%"), std::string::npos) << tty.text;
  // The status texts still stand on lines of their own, each once; the header
  // heads the listing.
  const std::string done = ": 的所有扫描完成.\r\n";
  ASSERT_NE(tty.text.find(done), std::string::npos) << tty.text;
  EXPECT_EQ(tty.text.find(done, tty.text.find(done) + 1), std::string::npos) << tty.text;
  EXPECT_NE(tty.text.find("index\tdepth\tkind\tcondition\tsize\tstart\tmodified\tpath\r\n"),
            std::string::npos)
      << tty.text;
  // The line is taken away before the listing.
  const size_t header = tty.text.find("index\tdepth");
  EXPECT_EQ(tty.text.rfind(kRedraw), tty.text.rfind(kRedraw, header));

  TtyResult quiet = RunOnTerminal({"scan", demo, "--quiet"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.text;
  EXPECT_EQ(quiet.text.find("\033["), std::string::npos) << quiet.text;
  EXPECT_NE(quiet.text.find(": 的所有扫描完成.\r\n"), std::string::npos) << quiet.text;

  test::CliResult piped = test::RunCli({"scan", demo});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err.find("\033["), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.out.find("index\tdepth"), std::string::npos);
}

// A FAT32 boot sector that claims 1 TB on a small image: the drive table and the
// scan both find the drive unreadable; the warning is printed once.
TEST(ProgressLine, AWarningIsPrintedOnce) {
  std::string bytes = test::ReadFileBytes(test::ImagePath("fat32.img"));
  ASSERT_GT(bytes.size(), 36u);
  const uint32_t sectors = (1u << 31) - 1;
  for (int k = 0; k < 4; ++k) bytes[32 + k] = static_cast<char>(sectors >> (8 * k));
  test::TempDir dir;
  test::WriteFileBytes(dir / "huge.img", bytes);
  test::CliResult r = test::RunCli({"scan", dir / "huge.img"});
  const std::string warning = ":\\ 无法访问\n";
  ASSERT_NE(r.err.find(warning), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, r.err.find(warning) + 1), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tvo
