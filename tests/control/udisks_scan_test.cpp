// Scanning a drive that this user may not open: the scan asks udisks2 over the
// system bus (here a bus of the test's own, with a stand-in service in another
// process handing over a real descriptor) and reads through what it gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "os/drives.h"
#include "recovery/recover.h"
#include "tests/control/recording.h"
#include "tests/support/images.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"
#include "volume/drive_table.h"

namespace tvo {
namespace {

using namespace std::chrono_literals;
using Record = std::tuple<std::string, int, int, uint64_t, uint32_t, uint64_t>;

struct UdisksScan : ::testing::Test {
  test::SharedDir dir;
  std::string image = dir / "disk.img";
  std::unique_ptr<test::Recorders> rec;
  char letter = '?';

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a node that nobody cannot open";
    test::WriteFileBytes(image, test::ReadFileBytes(test::ImagePath("demo-fat16.img")));
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    rec = std::make_unique<test::Recorders>();
    int err = 0;
    std::vector<char> letters = rec->ws.driveRegistry.RegisterImage(image, &err);
    ASSERT_EQ(letters.size(), 1u) << err;
    letter = letters[0];
    // The window lists the drive from what any user may read (udev, for a device).
    FillDriveTree(rec->ws, nullptr);
  }
  void TearDown() override {
    if (!rec) return;
    EndScan(rec->ws);
    rec.reset();
  }

  Workspace& Session() { return rec->ws; }
  TreeItem Node() {
    return DriveNodeOfIndex(rec->ws, DriveIndexOfLetter(rec->ws.driveTable, letter));
  }
  // A click on the node's expand button, then passes until the scan has ended.
  void ExpandAndFinish() {
    rec->ui.tree.Collapse(Node());
    if (!OnTreeItemExpanding(rec->ws)) {
      rec->ui.tree.Expand(Node());
      OnTreeItemExpanded(rec->ws, Node(), true);
    }
    EXPECT_TRUE(test::PollUntil(rec->ws));
  }
  std::vector<Record> Table() {
    std::vector<Record> out;
    FoundEntryTable& t = Session().Entries();
    std::lock_guard lock(t.Mutex());
    for (int64_t i = 0; i < t.GetSize(); ++i) {
      const FoundEntry e = t.GetAt(i);
      out.emplace_back(e.name, e.kind, e.depth, e.fileSize, e.startCluster, e.startSector);
    }
    return out;
  }
  std::string AdminText() const {
    return std::string("只有管理员能够在驱动器 ") + letter + ": 上搜索已删除的文件";
  }
};

TEST_F(UdisksScan, NobodyScansThroughTheDescriptorAndFindsWhatRootFinds) {
  ExpandAndFinish();
  const std::vector<Record> asRoot = Table();
  ASSERT_GT(asRoot.size(), 3u);

  test::PrivateBus bus;
  ASSERT_TRUE(bus.Ok()) << bus.Error();
  test::FakeUdisks udisks(bus, image, image, "ro");
  ASSERT_TRUE(udisks.Ok());
  test::SystemBusAddress address(bus.Address());
  rec->ui.boxes.clear();
  {
    test::AsNobody nobody;
    ASSERT_TRUE(nobody.Ok());
    int err = 0;
    ASSERT_EQ(rec->ws.driveRegistry.OpenDrive(letter, &err), nullptr);
    ASSERT_EQ(err, EACCES);

    ExpandAndFinish();
    EXPECT_TRUE(rec->ui.boxes.empty()) << rec->ui.boxes.front();
    EXPECT_EQ(Table(), asRoot);
    // The recover command's own handle and its disk check read through it too.
    EXPECT_TRUE(VolumeUnchanged(rec->ws.Scan()));
    // Scanning the drive again asks no more while the scan's descriptor lives.
    ExpandAndFinish();
    EXPECT_EQ(Table(), asRoot);
  }
  EXPECT_EQ(udisks.Calls(),
            (std::vector<std::string>{"ResolveDevice " + image, "OpenDevice r interactive=1"}));
  // The scan job's hold is the one: when the job goes, the descriptor is closed.
  ASSERT_TRUE(Session().Job()->HoldsDriveAccess());
  Session().NewScan();
  EXPECT_EQ(rec->ws.driveRegistry.HeldDriveAccess(image), nullptr);
}

// What the scan does when udisks2 gives nothing: the administrator's message, the
// node collapsed, no scan, and the prompt never repeated within the request.
TEST_F(UdisksScan, NoDescriptorGivesTheAdministratorMessageAndNoScan) {
  struct Case {
    const char* answer;  // nullptr: nothing on the bus answers for udisks2
    bool bus;            // false: no bus behind the address
    size_t openCalls;
  };
  for (const Case& c : {Case{"denied", true, 1}, Case{"dismissed", true, 1}, Case{"rw", true, 1},
                        Case{nullptr, true, 0}, Case{nullptr, false, 0}}) {
    SCOPED_TRACE(c.answer ? c.answer : c.bus ? "no service" : "no bus");
    test::PrivateBus bus;
    ASSERT_TRUE(bus.Ok()) << bus.Error();
    std::unique_ptr<test::FakeUdisks> udisks;
    if (c.answer) udisks = std::make_unique<test::FakeUdisks>(bus, image, image, c.answer);
    test::SystemBusAddress address(c.bus ? bus.Address() : "unix:path=" + (dir / "no-bus"));
    rec->ui.boxes.clear();
    {
      test::AsNobody nobody;
      ASSERT_TRUE(nobody.Ok());
      ExpandAndFinish();
    }
    EXPECT_EQ(rec->ui.boxes, std::vector<std::string>{AdminText()});
    EXPECT_FALSE(rec->ui.tree.IsExpanded(Node()));
    EXPECT_EQ(Table().size(), 0u);
    EXPECT_FALSE(ScanBusy(Session()));
    EXPECT_EQ(Session().Job()->Failure(), ScanFailure::kNoAccess);
    EXPECT_FALSE(Session().Job()->HoldsDriveAccess());
    EXPECT_EQ(rec->ws.driveRegistry.HeldDriveAccess(image), nullptr);
    if (udisks) {
      size_t opens = 0;
      for (const std::string& call : udisks->Calls()) opens += call.rfind("OpenDevice", 0) == 0;
      EXPECT_EQ(opens, c.openCalls);
    }
  }
}

}  // namespace
}  // namespace tvo
