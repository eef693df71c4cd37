// The letter rule: floppies A: and B:, other devices from C: on, then images, at most
// 26, an image keeping the letter it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/drives.h"

namespace tvo {
namespace {

DriveRecord Device(const std::string& name, bool floppy = false) {
  DriveRecord r;
  r.name = r.node = name;
  r.floppy = floppy;
  return r;
}

DriveRecord Image(const std::string& name, char letter = '?') {
  DriveRecord r;
  r.name = r.node = name;
  r.isImage = true;
  r.letter = letter;
  return r;
}

std::string Letters(const std::vector<DriveRecord>& list) {
  std::string s;
  for (const DriveRecord& d : list) s += d.letter;
  return s;
}

std::vector<DriveRecord> Devices(int count) {
  std::vector<DriveRecord> v;
  for (int i = 0; i < count; ++i) v.push_back(Device("sd" + std::to_string(i)));
  return v;
}

TEST(DriveLetters, FloppiesTakeAAndBOthersFromC) {
  std::vector<DriveRecord> devices{Device("sda1"), Device("fd0", true), Device("sdb1"),
                                   Device("fd1", true), Device("fd2", true)};
  std::vector<DriveRecord> images{Image("x.img")};
  AssignDriveLetters(devices, images);
  // A third floppy is an ordinary drive; A: and B: are never given to the others.
  EXPECT_EQ(Letters(devices), "CADBE");
  EXPECT_EQ(Letters(images), "F");

  std::vector<DriveRecord> noFloppy{Device("sda1")};
  std::vector<DriveRecord> none;
  AssignDriveLetters(noFloppy, none);
  EXPECT_EQ(Letters(noFloppy), "C");
}

TEST(DriveLetters, AtMostTwentySixAndAnImageAlwaysGetsOne) {
  std::vector<DriveRecord> devices = Devices(30);
  std::vector<DriveRecord> images;
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(devices), "CDEFGHIJKLMNOPQRSTUVWXYZ??????");

  // All of C: to Z: are taken: the image takes A: (no floppies hold it).
  images.push_back(Image("a.img"));
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(images), "A");
  images.push_back(Image("b.img"));
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(images), "AB");

  // Now the last device holding a letter gives it up, and the earlier images keep theirs.
  images.push_back(Image("c.img"));
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(images), "ABZ");
  images.push_back(Image("d.img"));
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(images), "ABZY");
  EXPECT_EQ(Letters(devices), "CDEFGHIJKLMNOPQRSTUVWX????????");
}

TEST(DriveLetters, ImagesKeepTheirLettersWhenDevicesChange) {
  std::vector<DriveRecord> devices = Devices(2);
  std::vector<DriveRecord> images{Image("a.img")};
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(devices) + Letters(images), "CDE");

  // A new disk appears: it takes the next free letter, the image stays E:.
  devices = Devices(3);
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(devices), "CDF");
  EXPECT_EQ(Letters(images), "E");

  // A letter held twice (never given so, but the rule must not hand it out twice).
  images.push_back(Image("b.img", 'E'));
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(images), "EG");
}

TEST(DriveLetters, TwentySixImagesFillEveryLetterAndAFurtherOneFindsNone) {
  std::vector<DriveRecord> devices{Device("fd0", true), Device("sda1")};
  std::vector<DriveRecord> images;
  for (int i = 0; i < 27; ++i) images.push_back(Image("i" + std::to_string(i)));
  AssignDriveLetters(devices, images);
  EXPECT_EQ(Letters(devices), "??");
  EXPECT_EQ(Letters(images), "DEFGHIJKLMNOPQRSTUVWXYZBCA?");
}

TEST(DriveRegistry, MemoryDrivesGetLettersAndTheRegistryAnswersByLetter) {
  DriveRegistry drives;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(1024, 0);
  char c = drives.RegisterMemoryDrive(bytes, "mem0");
  char d = drives.RegisterMemoryDrive(bytes, "mem1", kDriveRemovable);
  EXPECT_EQ(c, 'C');
  EXPECT_EQ(d, 'D');
  EXPECT_EQ(drives.LogicalDriveMask(), (1u << 2) | (1u << 3));
  EXPECT_EQ(drives.QueryDriveType('D'), kDriveRemovable);
  EXPECT_EQ(drives.QueryDriveType('E'), kDriveNoRootDir);
  EXPECT_EQ(drives.QueryDisplayName('C'), "mem0 (C:)");
  ASSERT_TRUE(drives.FindDrive('D').has_value());
  EXPECT_EQ(drives.FindDrive('D')->name, "mem1");
  EXPECT_FALSE(drives.FindDrive('?').has_value());
  EXPECT_FALSE(drives.FindDrive('E').has_value());
  EXPECT_EQ(drives.QueryMediaType('C'), 1);
  EXPECT_EQ(drives.QueryMediaType('D'), 2);
  EXPECT_EQ(drives.QueryMediaType('E'), 0);

  DriveRecord floppy;
  floppy.name = floppy.node = "fd0";
  floppy.floppy = true;
  floppy.driveType = kDriveRemovable;
  floppy.devMajor = 2;
  floppy.memory = bytes;
  EXPECT_EQ(drives.RegisterTestDrive(floppy), 'A');
  EXPECT_EQ(drives.QueryMediaType('A'), 350);

  int err = 0;
  char big = drives.RegisterMemoryDrive(bytes, "4k", kDriveFixed, 4096);
  auto source = drives.OpenDrive(big, &err);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->SectorSize(), 4096u);
  EXPECT_EQ(drives.OpenDrive('C', &err)->SectorSize(), 512u);
  EXPECT_EQ(drives.OpenDrive('Q', &err), nullptr);
  EXPECT_EQ(err, ENOENT);
  drives.SetDriveOpenError('C', EACCES);
  EXPECT_EQ(drives.OpenDrive('C', &err), nullptr);
  EXPECT_EQ(err, EACCES);
  // Each registry keeps its own drives.
  DriveRegistry other;
  EXPECT_EQ(other.LogicalDriveMask(), 0u);
  EXPECT_EQ(other.RegisterMemoryDrive(bytes, "other"), 'C');
  EXPECT_EQ(drives.FindDrive('C')->name, "mem0");
  drives.Clear();
  EXPECT_EQ(drives.LogicalDriveMask(), 0u);
  EXPECT_TRUE(other.FindDrive('C').has_value());
}

}  // namespace
}  // namespace tvo
