// Image files as drives: a partitioned image splits into its partitions, each read
// at its own offset; a volume image is one drive.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "os/drives.h"
#include "tests/support/fault_fuse.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::ImagePath;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr uint64_t kP1Offset = 2048 * 512, kP1Length = 8192 * 512;
constexpr uint64_t kP2Offset = 10240 * 512, kP2Length = 8192 * 512;

std::string BootSector(const DriveRegistry& drives, char letter) {
  int err = 0;
  auto src = drives.OpenDrive(letter, &err);
  if (!src) return "open failed: " + std::string(std::strerror(err));
  std::string s(512, '\0');
  if (!src->ReadAt(0, s.data(), s.size())) return "read failed";
  return s;
}

TEST(ImageDrives, PartitionedImageGivesOneDrivePerPartition) {
  DriveRegistry drives;
  const std::string path = ImagePath("partitioned.img");
  int err = 0;
  std::vector<char> letters = drives.RegisterImage(path, &err);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(letters, (std::vector<char>{'C', 'D'}));

  std::optional<DriveRecord> p1 = drives.FindDrive('C'), p2 = drives.FindDrive('D');
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->name, "partitioned.img#1");
  EXPECT_EQ(p1->offset, kP1Offset);
  EXPECT_EQ(p1->length, kP1Length);
  EXPECT_EQ(p2->name, "partitioned.img#2");
  EXPECT_EQ(p2->offset, kP2Offset);
  EXPECT_EQ(p2->length, kP2Length);
  EXPECT_EQ(drives.QueryDisplayName('C'), "partitioned.img#1 (C:)");
  EXPECT_EQ(drives.QueryDriveType('D'), kDriveFixed);

  std::string fat = BootSector(drives, 'C');
  ASSERT_EQ(fat.size(), 512u);
  EXPECT_EQ(fat.substr(510), "\x55\xAA");
  EXPECT_EQ(fat.substr(54, 8), "FAT16   ");
  std::string ntfs = BootSector(drives, 'D');
  ASSERT_EQ(ntfs.size(), 512u);
  EXPECT_EQ(ntfs.substr(3, 8), "NTFS    ");
  EXPECT_EQ(ntfs.substr(510), "\x55\xAA");
  auto src = drives.OpenDrive('C', &err);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->Size(), kP1Length);
  char byte;
  EXPECT_FALSE(src->ReadAt(kP1Length, &byte, 1));  // the partition ends where it ends

  VolumeReport r;
  ASSERT_TRUE(drives.QueryVolumeInformation('C', &r));
  EXPECT_EQ(r.fsName, "FAT");
  EXPECT_EQ(r.serial, 0x1234ABCDu);
  EXPECT_EQ(r.label, "TVOFAT16");
  EXPECT_EQ(r.maxComponentLength, 255u);
  EXPECT_EQ(r.fsFlags, 0u);
  ASSERT_TRUE(drives.QueryVolumeInformation('D', &r));
  EXPECT_EQ(r.fsName, "NTFS");
  EXPECT_EQ(r.serial, 0x1F76D301u);
  EXPECT_EQ(r.label, "TVONTFS");
}

TEST(ImageDrives, VolumeImageIsOneDriveAndACutImageIsClipped) {
  DriveRegistry drives;
  const std::string disk = ReadFileBytes(ImagePath("partitioned.img"));
  ASSERT_EQ(disk.size(), 9u << 20);
  TempDir dir;

  // The first partition alone: a FAT16 volume image, no partition table.
  WriteFileBytes(dir / "fat16.img", disk.substr(kP1Offset, kP1Length));
  int err = 0;
  std::vector<char> letters = drives.RegisterImage(dir / "fat16.img", &err);
  ASSERT_EQ(letters.size(), 1u);
  std::optional<DriveRecord> whole = drives.FindDrive(letters[0]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->name, "fat16.img");
  EXPECT_EQ(whole->offset, 0u);
  EXPECT_EQ(whole->length, 0u);
  VolumeReport r;
  ASSERT_TRUE(drives.QueryVolumeInformation(letters[0], &r));
  EXPECT_EQ(r.fsName, "FAT");

  // Cut inside the second partition: it is read as far as the file goes.
  WriteFileBytes(dir / "cut.img", disk.substr(0, 7u << 20));
  letters = drives.RegisterImage(dir / "cut.img", &err);
  ASSERT_EQ(letters.size(), 2u);
  std::optional<DriveRecord> cut = drives.FindDrive(letters[1]);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->offset, kP2Offset);
  EXPECT_EQ(cut->length, (7u << 20) - kP2Offset);
  EXPECT_EQ(BootSector(drives, letters[1]).substr(3, 8), "NTFS    ");

  // Cut before the second partition starts: only the first is left.
  WriteFileBytes(dir / "short.img", disk.substr(0, kP2Offset));
  letters = drives.RegisterImage(dir / "short.img", &err);
  EXPECT_EQ(letters.size(), 1u);
}

TEST(ImageDrives, OpeningTheSameFileAgainGivesItsDrives) {
  DriveRegistry drives;
  const std::string disk = ImagePath("partitioned.img");
  int err = 0;
  const std::vector<char> first = drives.RegisterImage(disk, &err);
  ASSERT_EQ(first.size(), 2u);
  TempDir dir;
  ASSERT_EQ(::symlink(disk.c_str(), (dir / "other-name.img").c_str()), 0);
  EXPECT_EQ(drives.RegisterImage(dir / "other-name.img", &err), first);
  EXPECT_EQ(drives.RegisterImage(disk, &err), first);
  EXPECT_EQ(drives.AllDrives().size(), 2u);
}

TEST(ImageDrives, UnreadableImagesAreRefused) {
  DriveRegistry drives;
  TempDir dir;
  int err = 0;
  EXPECT_TRUE(drives.RegisterImage(dir / "missing.img", &err).empty());
  EXPECT_EQ(err, ENOENT);
  WriteFileBytes(dir / "tiny.img", std::string(511, '\0'));
  EXPECT_TRUE(drives.RegisterImage(dir / "tiny.img", &err).empty());
  EXPECT_EQ(err, EINVAL);
  EXPECT_TRUE(drives.RegisterImage(dir.path(), &err).empty());  // a folder
  EXPECT_NE(err, 0);

  // An image of zeros is a drive whose volume information cannot be read.
  WriteFileBytes(dir / "zero.img", std::string(4096, '\0'));
  std::vector<char> letters = drives.RegisterImage(dir / "zero.img", &err);
  ASSERT_EQ(letters.size(), 1u);
  VolumeReport r;
  EXPECT_FALSE(drives.QueryVolumeInformation(letters[0], &r));
}

TEST(ImageDrives, AnImageFindsNoLetterOnlyWhenImagesHoldAll26) {
  DriveRegistry drives;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(512, 0);
  for (int i = 0; i < 25; ++i)
    ASSERT_NE(drives.RegisterMemoryDrive(bytes, "m" + std::to_string(i)), '?');
  int err = 0;
  std::vector<char> letters = drives.RegisterImage(ImagePath("partitioned.img"), &err);
  EXPECT_EQ(letters.size(), 1u);  // the 26th letter; the second partition finds none
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(drives.LogicalDriveMask(), (1u << 26) - 1);
  EXPECT_EQ(drives.AllDrives().size(), 26u);
}

// An image file opens whatever its first bytes and its last sector hold: a bad sector
// where a container's magic or a fixed VHD's footer would lie leaves a raw image, read
// and listed as the same image without the fault.
TEST(ImageDrives, OpenWhateverTheirHeadAndLastSectorHold) {
  if (std::string why = test::FaultFuse::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* image;
    bool head, tail;  // sector 0 fails, the last sector fails
  };
  for (const Case& c : {Case{"fat16.img", false, true}, Case{"partitioned.img", false, true},
                        Case{"ntfs.img", true, true}, Case{"fat16.img", true, false}}) {
    SCOPED_TRACE(std::string(c.image) + (c.head ? " head" : "") + (c.tail ? " tail" : ""));
    const std::string raw = ImagePath(c.image);
    const uint64_t size = ReadFileBytes(raw).size();
    test::FaultFuse::Options faults;
    if (c.head) faults.failing.push_back({0, 512});
    if (c.tail) faults.failing.push_back({size - 512, 512});
    test::FaultFuse served(raw, faults);
    ASSERT_TRUE(served.Ready()) << served.Error();
    std::string sector(512, '\0');
    {
      int err = 0;
      auto direct = OpenFileSource(served.File(), 0, 0, &err);
      ASSERT_TRUE(direct);
      EXPECT_EQ(direct->ReadAt(size - 512, sector.data(), 512), !c.tail);  // the fault is real
    }
    DriveRegistry plain, faulty;
    int err = 0;
    const std::vector<char> want = plain.RegisterImage(raw, &err);
    ASSERT_FALSE(want.empty());
    ImageError why;
    const std::vector<char> got = faulty.RegisterImage(served.File(), &err, &why);
    ASSERT_EQ(got.size(), want.size()) << err << " " << why.detail;
    for (size_t i = 0; i < got.size(); ++i) {
      std::optional<DriveRecord> a = plain.FindDrive(want[i]), b = faulty.FindDrive(got[i]);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(b->imageKind, a->imageKind);
      EXPECT_EQ(b->offset, a->offset);
      EXPECT_EQ(b->length, a->length);
      auto src = faulty.OpenDrive(got[i], &err);
      ASSERT_TRUE(src) << err;
      EXPECT_EQ(src->Size(), a->length ? a->length : size);
    }
    // The command line opens it too, and (with sector 0 readable) lists the same.
    if (c.head) continue;
    for (size_t p = 0; p < got.size(); ++p) {
      std::vector<std::string> args = {"scan", served.File()};
      std::vector<std::string> rawArgs = {"scan", raw};
      if (got.size() > 1) {
        args.push_back("--partition=" + std::to_string(p + 1));
        rawArgs.push_back(args.back());
      }
      const test::CliResult scanned = test::RunCli(args), reference = test::RunCli(rawArgs);
      EXPECT_EQ(scanned.exitCode, reference.exitCode) << scanned.err;
      EXPECT_EQ(scanned.out, reference.out);
    }
  }
}

}  // namespace
}  // namespace tvo
