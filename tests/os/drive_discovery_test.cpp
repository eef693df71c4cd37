// Which block devices become drives, read from a /sys/class/block tree built here,
// and what the probes report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os/block_devices.h"
#include "os/volume_probe.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// A fake sysfs: disks are folders of the root, a partition a folder inside its disk
// with a link at the root, as in /sys/class/block.
class FakeSysBlock {
 public:
  // The backing file is written only if one is named; that is how a loop device in use differs
  // here from an unused one.
  void Disk(const std::string& name, const std::string& dev, uint64_t size, bool removable = false,
            const std::string& backingFile = "") {
    std::string d = dir_ / name;
    fs::create_directories(d);
    Attrs(d, dev, size);
    WriteFileBytes(d + "/removable", removable ? "1\n" : "0\n");
    if (!backingFile.empty()) {
      fs::create_directories(d + "/loop");
      WriteFileBytes(d + "/loop/backing_file", backingFile + "\n");
    }
  }
  // A partition gets no removable file of its own, so whether it is removable can only come from
  // its disk. Call Disk() for that disk too, as only that writes the file.
  void Partition(const std::string& disk, const std::string& name, const std::string& dev,
                 uint64_t size) {
    std::string d = dir_ / disk + "/" + name;
    fs::create_directories(d);
    Attrs(d, dev, size);
    WriteFileBytes(d + "/partition", "1\n");
    // The target is relative and resolved from the root, where the link lies: sda1 points to
    // sda/sda1. Adding the same partition twice makes this throw.
    fs::create_symlink(disk + "/" + name, dir_ / name);
  }
  const std::string& root() const { return dir_.path(); }

 private:
  static void Attrs(const std::string& d, const std::string& dev, uint64_t size) {
    WriteFileBytes(d + "/dev", dev + "\n");
    WriteFileBytes(d + "/size", std::to_string(size) + "\n");
    // The last part of the folder path is the device name, for disks and partitions alike; the
    // wanted nodes are /dev/ plus this name.
    WriteFileBytes(d + "/uevent", "DEVNAME=" + fs::path(d).filename().string() + "\n");
  }
  TempDir dir_;
};

// Swap, RAID and LVM members, an encrypted partition, squashfs on a loop device and an unused loop
// device are dropped. The empty card reader and the floppy are listed without a file system name.
TEST(BlockDiscovery, ChoosesVolumesThatCarryAFileSystem) {
  FakeSysBlock sys;
  sys.Disk("sda", "8:0", 1000000);
  sys.Partition("sda", "sda1", "8:1", 1000);
  sys.Partition("sda", "sda2", "8:2", 1000);
  sys.Partition("sda", "sda3", "8:3", 1000);
  sys.Partition("sda", "sda4", "8:4", 2);  // extended container: nothing on it
  sys.Disk("sdb", "8:16", 0, true);        // card reader without a card
  sys.Disk("sdc", "8:32", 5000);           // a whole disk formatted without partitions
  sys.Disk("sdd", "8:48", 5000, true);     // a USB stick without partitions
  sys.Disk("loop0", "7:0", 5000);          // unused loop device
  sys.Disk("loop1", "7:1", 5000, false, "/srv/disk.img");
  sys.Disk("loop2", "7:2", 5000, false, "/srv/parted.img");
  sys.Partition("loop2", "loop2p1", "259:8", 4000);
  sys.Disk("sde", "8:64", 5000, true);
  sys.Partition("sde", "sde1", "8:65", 4000);  // a partition of a USB disk is removable
  sys.Disk("fd0", "2:0", 2880, true);
  sys.Disk("sr0", "11:0", 100000, true);
  sys.Disk("zram0", "252:0", 100000);
  sys.Disk("ram0", "1:0", 8192);
  sys.Disk("md0", "9:0", 5000);
  sys.Disk("nvme0n1", "259:0", 100000);
  sys.Partition("nvme0n1", "nvme0n1p1", "259:1", 100);
  sys.Partition("nvme0n1", "nvme0n1p2", "259:2", 100);

  // Canned probe answers by device name. loop0 has a file system here and must still be left out,
  // as it has no backing file; sda4 has no entry, so nothing is found on it.
  const std::map<std::string, FsProbe> carried{
      {"sda1", MakeFsProbe("vfat", "FAT32", "DATA", "ABCD-1234", "filesystem")},
      {"sda2", MakeFsProbe("swap", "1", "", "", "other")},
      {"sda3", MakeFsProbe("LVM2_member", "LVM2 001", "", "", "raid")},
      {"sdc", MakeFsProbe("ntfs", "", "Backup", "0123456789ABCDEF", "filesystem")},
      {"sdd", MakeFsProbe("vfat", "FAT16", "", "", "filesystem")},
      {"loop0", MakeFsProbe("ext4", "1.0", "", "", "filesystem")},
      {"loop1", MakeFsProbe("squashfs", "4.0", "", "", "filesystem")},
      {"loop2p1", MakeFsProbe("ext4", "1.0", "", "", "filesystem")},
      {"sde1", MakeFsProbe("exfat", "1.0", "", "", "filesystem")},
      {"sr0", MakeFsProbe("iso9660", "", "CD", "", "filesystem")},
      {"zram0", MakeFsProbe("swap", "1", "", "", "other")},
      {"ram0", MakeFsProbe("ext2", "1.0", "", "", "filesystem")},
      {"md0", MakeFsProbe("linux_raid_member", "1.2", "", "", "raid")},
      {"nvme0n1p1", MakeFsProbe("crypto_LUKS", "2", "", "", "crypto")},
      {"nvme0n1p2", MakeFsProbe("ext4", "1.0", "root", "", "")},
  };
  std::vector<std::string> asked;
  // SelectBlockDrives takes the probe as a function, so this one can answer without opening a
  // device node. It also notes who was asked, for the check below that some devices are never
  // probed.
  auto probe = [&](const SysBlockEntry& e) {
    asked.push_back(e.name);
    auto it = carried.find(e.name);
    return it == carried.end() ? FsProbe{} : it->second;
  };
  std::vector<SysBlockEntry> entries = ReadSysBlock(sys.root());
  std::vector<DriveRecord> drives = SelectBlockDrives(entries, probe);

  struct Want {
    std::string name, disk, node;
    int type;
    bool floppy;
    std::string fsName;
  };
  // The order is by major and minor number, compared as numbers, not by creation: fd0 is 2:0, sda1
  // 8:1, sr0 11:0, and loop2p1 at 259:8 follows nvme0n1p2 at 259:2. A device added to the test
  // goes in at its number, and the fixed indexes further down may shift with it.
  const std::vector<Want> want{
      {"ram0", "ram0", "/dev/ram0", kDriveRamDisk, false, "ext2"},
      {"fd0", "fd0", "/dev/fd0", kDriveRemovable, true, ""},
      {"sda1", "sda", "/dev/sda1", kDriveFixed, false, "FAT32"},
      {"sdb", "sdb", "/dev/sdb", kDriveRemovable, false, ""},
      {"sdc", "sdc", "/dev/sdc", kDriveFixed, false, "NTFS"},
      {"sdd", "sdd", "/dev/sdd", kDriveRemovable, false, "FAT"},
      {"sde1", "sde", "/dev/sde1", kDriveRemovable, false, "exfat"},
      {"sr0", "sr0", "/dev/sr0", kDriveCdRom, false, "iso9660"},
      {"nvme0n1p2", "nvme0n1", "/dev/nvme0n1p2", kDriveFixed, false, "ext4"},
      {"loop2p1", "loop2", "/dev/loop2p1", kDriveFixed, false, "ext4"},
  };
  // Ends the test on a mismatch, since the loop indexes drives by the length of want.
  ASSERT_EQ(drives.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(drives[i].name, want[i].name);
    EXPECT_EQ(drives[i].diskName, want[i].disk);
    EXPECT_EQ(drives[i].node, want[i].node);
    EXPECT_EQ(drives[i].driveType, want[i].type);
    EXPECT_EQ(drives[i].floppy, want[i].floppy);
    EXPECT_EQ(drives[i].report.fsName, want[i].fsName);
    EXPECT_FALSE(drives[i].isImage);
  }
  // Index 2 is sda1 and index 4 is sdc, whose serial is the low 32 bits of its 64-bit UUID:
  // 0123456789ABCDEF gives 89ABCDEF.
  EXPECT_EQ(drives[2].report.label, "DATA");
  EXPECT_EQ(drives[2].report.serial, 0xABCD1234u);
  EXPECT_EQ(drives[4].report.serial, 0x89ABCDEFu);
  // Neither the floppy nor disks that are split into partitions or empty are probed.
  for (const char* never : {"fd0", "sda", "nvme0n1", "sdb", "sde", "loop2"})
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::string(never)), 0) << never;

  // 1 is a fixed disk, 2 a removable one, 350 a floppy. fd0 is marked removable just as sdd is, so
  // that mark alone cannot decide. A name not found under the root gives 0.
  EXPECT_EQ(SysfsMediaType(sys.root(), "sdd"), 2);
  EXPECT_EQ(SysfsMediaType(sys.root(), "sda"), 1);
  EXPECT_EQ(SysfsMediaType(sys.root(), "fd0"), 350);
  EXPECT_EQ(SysfsMediaType(sys.root(), "sdz"), 0);
  EXPECT_EQ(SysfsMediaType(sys.root(), "../sda"), 0);
}

// Bad entries are passed over: the dev file of sdx is no major:minor pair, and sdy has none.
TEST(BlockDiscovery, MissingOrBrokenSysfsGivesNoDrives) {
  EXPECT_TRUE(ReadSysBlock("/nonexistent-sysfs").empty());
  TempDir dir;
  fs::create_directories(dir / "sdx");
  WriteFileBytes(dir / "sdx/dev", "garbage\n");
  fs::create_directories(dir / "sdy");  // no dev at all
  EXPECT_TRUE(ReadSysBlock(dir.path()).empty());
}

TEST(VolumeProbe, NamesSerialsAndLabels) {
  // FAT32 keeps its version as the name, FAT12 and FAT16 both become FAT, ntfs is put in capitals,
  // and ext4 and exfat pass unchanged.
  struct Case {
    std::string type, version, fsName;
  } cases[] = {{"vfat", "FAT32", "FAT32"}, {"vfat", "FAT16", "FAT"}, {"vfat", "FAT12", "FAT"},
               {"ntfs", "", "NTFS"},       {"ext4", "1.0", "ext4"},  {"exfat", "1.0", "exfat"}};
  for (const Case& c : cases) EXPECT_EQ(SystemFsName(c.type, c.version), c.fsName) << c.type;

  EXPECT_EQ(SerialFromUuid("ABCD-1234"), 0xABCD1234u);
  // Sixteen digits are cut to the last eight: 1FC99A43 is dropped, 1F76D301 kept.
  EXPECT_EQ(SerialFromUuid("1FC99A431F76D301"), 0x1F76D301u);
  EXPECT_EQ(SerialFromUuid(""), 0u);
  EXPECT_EQ(DecodeUdevString("My\\x20Disk\\x5c"), "My Disk\\");
  // An escape needs two hex digits; a cut one stays as it stands.
  EXPECT_EQ(DecodeUdevString("end\\x2"), "end\\x2");
  CodePageSet pages;
  // The padding at the end goes, the space inside the name stays.
  EXPECT_EQ(LabelText("NO NAME    ", pages), "NO NAME");
  EXPECT_EQ(LabelText("\xD6\xD0\xCE\xC4", pages), "中文");  // CP936 bytes of a FAT label
  ASSERT_TRUE(pages.SetOemCodePage(437));
  // 0x82 is é in code page 437. T is no hex digit, so the escape before it ends there.
  EXPECT_EQ(LabelText("\x82T\x82", pages), "éTé");  // in the code page the set is given
  EXPECT_EQ(LabelText("\xD6\xD0\xCE\xC4", CodePageSet()), "中文");  // another set keeps CP936
  EXPECT_FALSE(MakeFsProbe("", "", "", "", "").report.ok);
  FsProbe unknownSerial = MakeFsProbe("vfat", "FAT12", "", "", "filesystem");
  EXPECT_TRUE(unknownSerial.report.ok);
  EXPECT_EQ(unknownSerial.report.serial, 0xFFFFFFFFu);
  EXPECT_EQ(unknownSerial.report.maxComponentLength, 255u);
  EXPECT_EQ(unknownSerial.report.fsFlags, 0u);
}

}  // namespace
}  // namespace tvo
