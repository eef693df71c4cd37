#include "control/result_texts.h"
#include "os/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "os/drives.h"
#include "tests/support/fault_fuse.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(OutputFiles, SafeComponents) {
  for (const char* bad : {"", ".", "..", "a/b", "/", "../x", "x/"})
    EXPECT_FALSE(IsSafeComponent(bad)) << bad;
  for (const char* good : {"a", "...", ".hidden", "a b", "~WIN#&.TMP", "a\\b", "x.."})
    EXPECT_TRUE(IsSafeComponent(good)) << good;
  EXPECT_FALSE(IsSafeComponent(std::string("a\0b", 3)));
}

TEST(OutputFiles, CreateNewFileNeverOpensWhatIsThere) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir / "old", "old");
  WriteFileBytes(outside / "victim", "keep");
  ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((outside / "none").c_str(), (dir / "dangling").c_str()), 0);
  int d = OpenFolder(dir.path());
  ASSERT_GE(d, 0);
  for (const char* name : {"old", "link", "dangling"}) {
    int err = 0;
    EXPECT_EQ(CreateNewFile(d, name, &err), -1) << name;
    EXPECT_EQ(err, EEXIST) << name;
    EXPECT_TRUE(EntryExists(d, name)) << name;
  }
  EXPECT_EQ(ReadFileBytes(dir / "old"), "old");
  EXPECT_EQ(ReadFileBytes(outside / "victim"), "keep");
  EXPECT_NE(access((outside / "none").c_str(), F_OK), 0);

  int err = 0;
  int fd = CreateNewFile(d, "new", &err);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteAll(fd, "abc", 3));
  close(fd);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(ReadFileBytes(dir / "new"), "abc");
  EXPECT_EQ(CreateNewFile(d, std::string(300, 'x'), &err), -1);
  EXPECT_EQ(err, ENAMETOOLONG);
  EXPECT_TRUE(RemoveEntry(d, "new"));
  EXPECT_FALSE(EntryExists(d, "new"));
  close(d);
}

TEST(OutputFiles, MakeAndEnterFolder) {
  TempDir dir;
  TempDir outside;
  int d = OpenFolder(dir.path());
  ASSERT_GE(d, 0);
  int a = MakeAndEnterFolder(d, "a");
  ASSERT_GE(a, 0);
  int again = MakeAndEnterFolder(d, "a");  // an existing folder is entered
  EXPECT_GE(again, 0);
  close(again);
  int b = MakeAndEnterFolder(a, "b");
  EXPECT_GE(b, 0);
  close(b);
  EXPECT_EQ(access((dir / "a/b").c_str(), F_OK), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "link").c_str()), 0);
  WriteFileBytes(dir / "file", "");
  for (const char* name : {"link", "file", "..", ".", "x/y"})
    EXPECT_EQ(MakeAndEnterFolder(d, name), -1) << name;
  EXPECT_NE(access((dir / "x").c_str(), F_OK), 0);
  close(a);
  close(d);
}

TEST(OutputFiles, TargetOnScannedDrive) {
  TempDir dir;
  DriveRegistry drives;
  // A drive in memory lies on no disk; an image file is not the folder it lies in.
  char mem = drives.RegisterMemoryDrive(std::make_shared<std::vector<uint8_t>>(4096, 0), "mem.img");
  EXPECT_FALSE(TargetOnScannedDrive(drives, dir.path(), mem));
  std::string image(1 << 20, '\0');
  WriteFileBytes(dir / "disk.img", image);
  int err = 0;
  std::vector<char> letters = drives.RegisterImage(dir / "disk.img", &err);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_FALSE(TargetOnScannedDrive(drives, dir.path(), letters[0]));
  EXPECT_FALSE(TargetOnScannedDrive(drives, dir / "not/yet/made", letters[0]));
  EXPECT_FALSE(TargetOnScannedDrive(drives, dir.path(), 'Z'));  // no such drive

  // Tests replace the check; an empty function puts the real one back.
  TargetDriveCheck check(drives);
  EXPECT_FALSE(check.OnScannedDrive(dir.path(), 'Z'));
  check.Replace([](const std::string& f, char l) { return f == "/x" && l == 'Q'; });
  EXPECT_TRUE(check.OnScannedDrive("/x", 'Q'));
  EXPECT_FALSE(check.OnScannedDrive("/y", 'Q'));
  check.Replace(nullptr);
  EXPECT_FALSE(check.OnScannedDrive("/x", 'Q'));
}

// The folder's own block device, when the machine lists it as a drive: a target
// there, or below it in folders still to be made, is on the scanned drive.
TEST(OutputFiles, TargetOnTheDeviceOfTheFolder) {
  TempDir dir;
  struct stat st;
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  DriveRegistry drives;
  drives.RefreshDrives();
  char letter = 0;
  for (const DriveRecord& d : drives.AllDrives()) {
    struct stat node;
    if (stat(d.node.c_str(), &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == st.st_dev)
      letter = d.letter;
  }
  if (!letter) {
    GTEST_SKIP() << "the folder's device is not a drive here";
  }
  EXPECT_TRUE(TargetOnScannedDrive(drives, dir.path(), letter));
  EXPECT_TRUE(TargetOnScannedDrive(drives, dir / "a/b/c", letter));
}

// A FUSE file system whose source mountinfo does not name (its server's own name
// stands there) is told by its server: the process that holds /dev/fuse and names the
// mount point, whose command line or open files hold the scanned image or a piece of
// it. A FUSE mount of another image is another drive.
TEST(OutputFiles, TargetOnAFuseMountServedFromTheSource) {
  if (std::string why = test::FaultFuse::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string image = ReadFileBytes(test::ImagePath("fat16.img"));
  WriteFileBytes(dir / "disk.img", image);
  WriteFileBytes(dir / "other.img", image);
  WriteFileBytes(dir / "set.001", image.substr(0, image.size() / 2));
  WriteFileBytes(dir / "set.002", image.substr(image.size() / 2));
  DriveRegistry drives;
  int err = 0;
  const std::vector<char> disk = drives.RegisterImage(dir / "disk.img", &err);
  const std::vector<char> other = drives.RegisterImage(dir / "other.img", &err);
  const std::vector<char> set = drives.RegisterImage(dir / "set.002", &err);
  ASSERT_EQ(disk.size(), 1u);
  ASSERT_EQ(other.size(), 1u);
  ASSERT_EQ(set.size(), 1u);
  TargetDriveCheck check(drives);
  struct Case {
    const char* name;
    std::string served;     // the file the server is started on
    bool unlinkAfterwards;  // then only its open descriptor names the file
    char letter;
    TargetRefusal want;
  };
  const Case cases[] = {
      {"named on its command line", dir / "disk.img", false, disk[0],
       TargetRefusal::kFuseServedFromSource},
      {"held open only", dir / "alias.img", true, disk[0], TargetRefusal::kFuseServedFromSource},
      {"a piece of the split set", dir / "set.001", false, set[0],
       TargetRefusal::kFuseServedFromSource},
      {"another image", dir / "disk.img", false, other[0], TargetRefusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unlinkAfterwards) ASSERT_EQ(link((dir / "disk.img").c_str(), c.served.c_str()), 0);
    test::FaultFuse served(c.served);
    ASSERT_TRUE(served.Ready()) << served.Error();
    if (c.unlinkAfterwards) ASSERT_EQ(unlink(c.served.c_str()), 0);
    EXPECT_EQ(check.Why(served.MountPoint(), c.letter), c.want);
    EXPECT_EQ(TargetOnScannedDrive(drives, served.MountPoint() + "/not/yet/made", c.letter),
              c.want != TargetRefusal::kNone);
    // The folder the mount lies in is no part of it.
    EXPECT_EQ(check.Why(dir.path(), c.letter), TargetRefusal::kNone);
  }
  EXPECT_NE(TargetRefusalText(TargetRefusal::kFuseSourceUnknown),
            TargetRefusalText(TargetRefusal::kFuseServedFromSource));
}

}  // namespace
}  // namespace tvo
