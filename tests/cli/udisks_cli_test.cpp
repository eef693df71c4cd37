// trovanto-cli run as nobody on a source that only root may open, with a stand-in
// for udisks2 on a bus of the test's own (DBUS_SYSTEM_BUS_ADDRESS): what it scans
// and recovers through the descriptor, and what it says when there is none.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/images.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// analyze's lines without the two that name the drive letter.
std::string WithoutLetter(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("driveLetter\t", 0) != 0 && line.rfind("displayName\t", 0) != 0) out += line;
    at = end;
  }
  return out;
}

struct UdisksCli : ::testing::Test {
  test::SharedDir dir;
  std::string image = dir / "disk.img";
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a source that nobody cannot open";
    test::WriteFileBytes(image, test::ReadFileBytes(test::ImagePath("recover-fat16.img")));
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
  }
  static size_t OpenCalls(const test::FakeUdisks& udisks) {
    size_t n = 0;
    for (const std::string& call : udisks.Calls()) n += call.rfind("OpenDevice r ", 0) == 0;
    return n;
  }
  // A folder that nobody may write to, for its recovered files.
  std::string TargetForNobody(const std::string& name) {
    const std::string target = dir / name;
    std::filesystem::create_directory(target);
    EXPECT_EQ(::chown(target.c_str(), test::kNobody, test::kNobody), 0);
    return target;
  }
};

TEST_F(UdisksCli, ScanAndRecoverAsNobodyMatchRootWithOnePrompt) {
  const test::CliResult rootScan = test::RunCli({"scan", image});
  ASSERT_EQ(rootScan.exitCode, 0) << rootScan.err;
  const std::string rootTarget = TargetForNobody("as-root");
  const test::CliResult rootRecover = test::RunCli({"recover", image, "--to", rootTarget, "--all"});

  test::PrivateBus bus;
  ASSERT_TRUE(bus.Ok()) << bus.Error();
  test::FakeUdisks udisks(bus, image, image, "ro");
  ASSERT_TRUE(udisks.Ok());
  test::SystemBusAddress address(bus.Address());

  const test::CliResult scan = test::RunCliUnder(kAsNobody, {"scan", image});
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_EQ(scan.out, rootScan.out);
  EXPECT_EQ(OpenCalls(udisks), 1u);

  const std::string target = TargetForNobody("as-nobody");
  const test::CliResult recover =
      test::RunCliUnder(kAsNobody, {"recover", image, "--to", target, "--all"});
  EXPECT_EQ(recover.exitCode, rootRecover.exitCode) << recover.err;
  // The scan and the recovery after it read through one descriptor: one more prompt.
  EXPECT_EQ(OpenCalls(udisks), 2u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rootTarget)) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(test::ReadFileBytes(target + "/" + name), test::ReadFileBytes(entry.path())) << name;
    ++files;
  }
  EXPECT_GT(files, 3u);

  const test::CliResult analyze = test::RunCliUnder(kAsNobody, {"analyze", image});
  EXPECT_EQ(analyze.exitCode, 0) << analyze.err;
  // Root may see more devices than nobody, which takes letters before the image's.
  EXPECT_EQ(WithoutLetter(analyze.out), WithoutLetter(test::RunCli({"analyze", image}).out));
}

// Without a descriptor: the administrator message, then one line on sudo saying why.
TEST_F(UdisksCli, RefusalSaysHowToRunItAsRoot) {
  struct Case {
    const char* answer;  // nullptr: no service on the bus
    const char* reason;
  };
  for (const Case& c :
       {Case{"denied", "not authorized (org.freedesktop.UDisks2.Error.NotAuthorized"},
        Case{"rw", "the descriptor it gave was not read-only"},
        Case{nullptr, "udisks2 is not running"}}) {
    SCOPED_TRACE(c.reason);
    test::PrivateBus bus;
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    std::unique_ptr<test::FakeUdisks> udisks;
    if (c.answer) udisks = std::make_unique<test::FakeUdisks>(bus, image, image, c.answer);
    test::SystemBusAddress address(bus.Address());
    for (const char* command : {"scan", "analyze"}) {
      const test::CliResult r = test::RunCliUnder(kAsNobody, {command, image});
      EXPECT_EQ(r.exitCode, 1) << command;
      EXPECT_NE(r.err.find(" 上搜索已删除的文件\n"
                           "trovanto-cli: udisks2 gave no read-only access to " +
                           image + ": " + c.reason),
                std::string::npos)
          << command << ": " << r.err;
      EXPECT_NE(r.err.find("run the same command with sudo in front."), std::string::npos);
    }
    if (udisks) {
      EXPECT_EQ(OpenCalls(*udisks), 2u);  // once per command
    }
  }
}

// The real udisks2 daemon on the test's bus, over a read-only loop device. Without a polkit rule that lets nobody open devices (none is installed for
// a test; and where no udev daemon runs, udisks2 knows no block device at all) it
// gives nobody no descriptor: the command refuses as above, through the daemon's
// own answers.
TEST_F(UdisksCli, RealUdisksDaemonOverALoopDevice) {
  const std::string daemon = "/usr/libexec/udisks2/udisksd";
  if (::access(daemon.c_str(), X_OK) != 0) GTEST_SKIP() << "udisks2 is not installed";
  // Blank: a volume on it would be listed as a drive by every other test running
  // meanwhile, and the daemon refuses before anything is read.
  const std::string blank = dir / "blank.img";
  test::WriteFileBytes(blank, std::string(1 << 20, '\0'));
  ASSERT_EQ(::chmod(blank.c_str(), 0600), 0);
  const test::CliResult attach = test::RunProgram({"losetup", "-r", "-f", "--show", blank});
  if (attach.exitCode != 0) GTEST_SKIP() << "no loop device: " << attach.err;
  const std::string loop = attach.out.substr(0, attach.out.find('\n'));
  struct Detach {
    std::string device;
    ~Detach() { test::RunProgram({"losetup", "-d", device}); }
  } detach{loop};

  test::PrivateBus bus;
  ASSERT_TRUE(bus.Ok()) << bus.Error();
  test::BusService udisksd(bus, {daemon}, "org.freedesktop.UDisks2");
  ASSERT_TRUE(udisksd.Ok()) << "udisksd did not take its name";
  test::SystemBusAddress address(bus.Address());

  const test::CliResult scan = test::RunCliUnder(kAsNobody, {"scan", loop});
  EXPECT_EQ(scan.exitCode, 1);
  EXPECT_EQ(scan.out, "");
  EXPECT_NE(
      scan.err.find(" 上搜索已删除的文件\ntrovanto-cli: udisks2 gave no read-only access to " +
                    loop + ": "),
      std::string::npos)
      << scan.err;
  // The reason is the daemon's own answer.
  EXPECT_TRUE(scan.err.find("udisks2 knows no block device " + loop) != std::string::npos ||
              scan.err.find(": not authorized (org.freedesktop.UDisks2.Error.NotAuthorized") !=
                  std::string::npos)
      << scan.err;
}

}  // namespace
}  // namespace tvo
