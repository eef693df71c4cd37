// Volume images told by their own boot sector: what it gives must be what libblkid
// gives for the same volume, and anything that is no NTFS boot sector goes on to
// libblkid.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/volume_probe.h"
#include "tests/support/images.h"

namespace tvo {
namespace {

// Checks the NTFS boot sector reader in two ways: on image files, where its answer is compared
// with libblkid's through the same descriptor, and on a sector built in memory, where one byte at
// a time is changed. The first shows that a volume it takes gets the right name, serial and label,
// the second where the line between taken and refused runs.
TEST(BootSectorProbe, AgreesWithLibblkidOnRealVolumes) {
  const CodePageSet pages;
  for (const char* image : {"ntfs.img", "ntfs-deleted.img", "ntfs-modern.img"}) {
    SCOPED_TRACE(image);
    const int fd = ::open(test::ImagePath(image).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FsProbe fromBoot;
    ASSERT_TRUE(ProbeNtfsBootSectorAt(fd, 0, pages, &fromBoot));
    const FsProbe fromBlkid = ProbeFsWithBlkid(fd, 0, 0, pages);
    ::close(fd);
    EXPECT_TRUE(fromBoot.report.ok);
    EXPECT_EQ(fromBoot.report.fsName, fromBlkid.report.fsName);
    EXPECT_EQ(fromBoot.report.serial, fromBlkid.report.serial);
    EXPECT_EQ(fromBoot.report.label, fromBlkid.report.label);
    EXPECT_TRUE(CarriesFileSystem(fromBoot));
  }
  // FAT volumes and partitioned images are left to libblkid.
  for (const char* image : {"fat16.img", "fat32.img", "partitioned.img"}) {
    SCOPED_TRACE(image);
    const int fd = ::open(test::ImagePath(image).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FsProbe p;
    // partitioned.img does hold an NTFS volume, but further in; at offset 0, the one asked about,
    // lies its partition table.
    EXPECT_FALSE(ProbeNtfsBootSectorAt(fd, 0, pages, &p));
    ::close(fd);
  }
}

TEST(BootSectorProbe, DamagedBootSectorsAreNotTaken) {
  std::vector<uint8_t> good(512, 0);
  std::copy_n("NTFS    ", 8, good.begin() + 3);
  good[11] = 0x00, good[12] = 0x02, good[13] = 8;
  good[510] = 0x55, good[511] = 0xAA;
  FsProbe p;
  // The unchanged sector has to pass, or the refusals below would prove nothing.
  ASSERT_TRUE(ProbeNtfsBootSector(good.data(), good.size(), &p));
  // Byte 13 can also hold a negative power of two: 0xF4 is -12 as a signed byte, so 2^12 = 4096
  // sectors of 512 bytes, 2 MiB. 0xF3 is -13 and is refused.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    bool taken;
  } cases[] = {
      {"no signature", 511, 0x00, false},
      {"other name", 3, 'X', false},
      {"512-byte sectors of 2 MiB clusters", 13, 0xF4, true},
      {"clusters past 2^12 sectors", 13, 0xF3, false},
      {"3 sectors per cluster", 13, 3, false},
      {"0 sectors per cluster", 13, 0, false},
      {"sectors of 3 bytes", 12, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    b[c.at] = c.value;
    EXPECT_EQ(ProbeNtfsBootSector(b.data(), b.size(), &p), c.taken);
  }
  // One byte short of a sector is refused, though the bytes themselves are good.
  EXPECT_FALSE(ProbeNtfsBootSector(good.data(), 511, &p));
}

}  // namespace
}  // namespace tvo
