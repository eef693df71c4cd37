// ProbeDrive, HasDriveTag and the drive table over drives made from buffers.
#include "volume/drive_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/drives.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

struct RecordingNotifier final : IVolumeNotifier {
  std::vector<std::string> roots;  // the root paths it was warned of
  void RootUnreachable(const std::string& rootPath) override { roots.push_back(rootPath); }
};

// The FAT16 partition of the partitioned test image: a volume that blkid reads.
std::shared_ptr<const std::vector<uint8_t>> Fat16Volume() {
  // Cut out of the image on the first call only. Later calls hand out the same const buffer, so
  // several drives can share it and none can change it for the next test.
  static const auto bytes = [] {
    std::string disk = test::ReadFileBytes(test::ImagePath("partitioned.img"));
    // The partition starts at sector 2048 and is 8192 sectors long: at 512 bytes each, 4,194,304
    // bytes from offset 1,048,576. An image that ends before that offset makes substr throw.
    std::string part = disk.substr(2048 * 512, 8192 * 512);
    return std::make_shared<const std::vector<uint8_t>>(part.begin(), part.end());
  }();
  return bytes;
}

// 64 KiB with no file system in them. The tests use such a drive for one that is present but
// cannot be read.
std::shared_ptr<const std::vector<uint8_t>> Zeros() {
  return std::make_shared<const std::vector<uint8_t>>(64 * 1024, 0);
}

// Each test gets its own empty registry and notifier, so drive letters are handed out afresh and
// no warnings carry over.
class DriveTableTest : public ::testing::Test {
 protected:
  DriveRegistry drives_;
  RecordingNotifier notifier_;
};

TEST(HasDriveTag, FindsTheLetterFollowedByAColon) {
  // The display text is a std::string, not a char pointer, so that the last case can hold a NUL in
  // the middle of its five characters.
  struct Case {
    const char* root;
    std::string display;
    bool tagged;
  } cases[] = {
      {"C:\\", "Local Disk (C:)", true},
      {"C:\\", "C:", true},
      {"C:\\", "sdb1 (D:)", false},
      {"C:\\", "C", false},               // the letter without a colon
      {"C:\\", "Local Disk (C)", false},  // letter and colon not next to each other
      {"C:\\", "C :", false},
      {"C:\\", "c:", false},  // the letter's case counts
      {"C:\\", "", false},
      {"C:\\", ":C", false},
      {"D:\\", "DATA (D:)", true},                    // the first D is not followed by ':'
      {"C:\\", std::string(257, 'x') + "C:", true},   // C at index 257
      {"C:\\", std::string(258, 'x') + "C:", true},   // C at 258, the last index looked at
      {"C:\\", std::string(259, 'x') + "C:", false},  // past the 259 positions
      {"C:\\", std::string("ab\0C:", 5), false},      // the text ends at its NUL
  };
  // The size is printed too, because the long texts and the one with a NUL are hard to tell apart
  // in a failure message.
  for (const Case& c : cases)
    EXPECT_EQ(HasDriveTag(c.root, c.display), c.tagged) << c.display.size() << " " << c.display;
}

TEST_F(DriveTableTest, ProbeByDriveTypeAndFlag) {
  struct Case {
    const char* what;
    int type;
    bool readable;
    bool full;
    ProbeResult result;
    int icon;
    int media;
    bool warned;
    const char* fsName;
  };
  using R = ProbeResult;
  const Case cases[] = {
      {"fixed", kDriveFixed, true, false, R::kProbed, 10, -1, false, "FAT"},
      {"fixed unreadable", kDriveFixed, false, false, R::kNoFlags, 10, -1, true, ""},
      {"removable at start-up", kDriveRemovable, true, false, R::kMediaOnly, 11, 2, false, ""},
      {"removable scanned", kDriveRemovable, true, true, R::kProbed, 11, 2, false, "FAT"},
      {"removable without medium", kDriveRemovable, false, true, R::kUnreachable, 11, 2, true, ""},
      {"CD-ROM at start-up", kDriveCdRom, true, false, R::kUnreachable, 12, -1, false, ""},
      {"CD-ROM scanned", kDriveCdRom, true, true, R::kProbed, 12, -1, false, "FAT"},
      {"CD-ROM without disc", kDriveCdRom, false, true, R::kUnreachable, 12, -1, true, ""},
      {"RAM disk", kDriveRamDisk, true, false, R::kProbed, -1, -1, false, "FAT"},
      {"network drive", kDriveRemote, true, true, R::kUnreachable, -1, -1, false, ""},
      {"unknown type", kDriveUnknown, true, true, R::kUnreachable, -1, -1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drives_.Clear();
    notifier_.roots.clear();
    char letter = drives_.RegisterMemoryDrive(c.readable ? Fat16Volume() : Zeros(), "mem", c.type);
    ASSERT_EQ(letter, 'C');
    VolumeInfo v;
    v.fsName = "kept";  // the file-system name stays when the system gives none
    EXPECT_EQ(ProbeDrive(drives_, notifier_, "C:\\", c.full, v), c.result);
    EXPECT_EQ(v.driveLetter, 'C');
    EXPECT_EQ(v.displayName, "mem (C:)");
    EXPECT_EQ(v.driveType, c.type);
    EXPECT_EQ(v.iconIndex, c.icon);
    EXPECT_EQ(v.mediaCode, c.media);
    if (c.warned) {
      EXPECT_EQ(notifier_.roots, std::vector<std::string>{"C:\\"});
    } else {
      EXPECT_TRUE(notifier_.roots.empty());
    }
    const bool asked =
        c.result != R::kUnreachable && (c.full || c.type == kDriveFixed || c.type == kDriveRamDisk);
    if (asked && c.readable) {
      EXPECT_EQ(v.fsName, c.fsName);
      EXPECT_EQ(v.osFsName, c.fsName);
      EXPECT_EQ(v.serialNumber, 0x1234ABCD);
      EXPECT_EQ(v.maxComponentLength, 255);
      EXPECT_EQ(v.fsFlags, 0);
    } else if (c.warned && c.result == R::kUnreachable) {
      // A removable or CD-ROM drive that cannot be read: everything cleared.
      EXPECT_EQ(v.fsName, "");
      EXPECT_EQ(v.osFsName, "");
      EXPECT_EQ(v.serialNumber, -1);
      EXPECT_EQ(v.maxComponentLength, -1);
      EXPECT_EQ(v.fsFlags, -1);
    } else if (c.warned) {
      // A fixed drive goes on through the other queries, each of which fails.
      EXPECT_EQ(v.fsName, "kept");
      EXPECT_EQ(v.osFsName, "");
      EXPECT_EQ(v.serialNumber, -1);
      EXPECT_EQ(v.maxComponentLength, -1);
      EXPECT_EQ(v.fsFlags, -1);
    } else {
      EXPECT_EQ(v.fsName, "kept");  // no volume query was made
      EXPECT_EQ(v.maxComponentLength, -1);
    }
  }
}

TEST_F(DriveTableTest, FloppyAndMissingDrives) {
  DriveRecord floppy;
  floppy.name = floppy.node = "fd0";
  floppy.floppy = true;
  floppy.driveType = kDriveRemovable;
  floppy.devMajor = 2;
  floppy.memory = Zeros();
  ASSERT_EQ(drives_.RegisterTestDrive(floppy), 'A');
  VolumeInfo v;
  EXPECT_EQ(GetMediaCode(drives_, "A:\\"), 350);
  EXPECT_EQ(ProbeDrive(drives_, notifier_, "A:\\", false, v), ProbeResult::kMediaOnly);
  EXPECT_EQ(v.iconIndex, 9);
  EXPECT_EQ(v.mediaCode, 350);
  EXPECT_TRUE(notifier_.roots.empty());
  EXPECT_EQ(ProbeDrive(drives_, notifier_, "A:\\", true, v), ProbeResult::kUnreachable);
  EXPECT_EQ(notifier_.roots, std::vector<std::string>{"A:\\"});

  // No such drive: no root directory, and the name falls back to the letter.
  VolumeInfo none;
  EXPECT_EQ(ProbeDrive(drives_, notifier_, "Q:\\", true, none), ProbeResult::kUnreachable);
  EXPECT_EQ(none.driveType, kDriveNoRootDir);
  EXPECT_EQ(none.displayName, "(Q:)");
  EXPECT_EQ(none.driveLetter, 'Q');
  EXPECT_EQ(GetMediaCode(drives_, "Q:\\"), 0);
}

TEST_F(DriveTableTest, BuildDriveTableKeepsWhatTheTreeShows) {
  ASSERT_EQ(drives_.RegisterMemoryDrive(Fat16Volume(), "fixed", kDriveFixed), 'C');
  ASSERT_EQ(drives_.RegisterMemoryDrive(Zeros(), "cdrom", kDriveCdRom), 'D');
  ASSERT_EQ(drives_.RegisterMemoryDrive(Zeros(), "stick", kDriveRemovable), 'E');
  ASSERT_EQ(drives_.RegisterMemoryDrive(Zeros(), "broken", kDriveFixed), 'F');
  ASSERT_EQ(drives_.RegisterMemoryDrive(Zeros(), "net", kDriveRemote), 'G');
  ASSERT_EQ(drives_.RegisterMemoryDrive(Fat16Volume(), "ram", kDriveRamDisk), 'H');
  const std::vector<VolumeInfo> table = BuildDriveTable(drives_, notifier_);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].driveLetter, 'C');
  EXPECT_EQ(table[0].fsName, "FAT");
  EXPECT_EQ(table[1].driveLetter, 'E');
  EXPECT_EQ(table[1].mediaCode, 2);
  EXPECT_EQ(table[1].fsName, "");  // its medium is not touched at start-up
  EXPECT_EQ(table[2].driveLetter, 'F');
  EXPECT_EQ(table[2].maxComponentLength, -1);
  EXPECT_EQ(table[3].driveLetter, 'H');
  EXPECT_EQ(table[3].iconIndex, -1);
  // Only the fixed drive without volume information warns, while the table is built.
  EXPECT_EQ(notifier_.roots, std::vector<std::string>{"F:\\"});

  EXPECT_EQ(DriveIndexOfLetter(table, 'C'), 0);
  EXPECT_EQ(DriveIndexOfLetter(table, 'H'), 3);
  EXPECT_EQ(DriveIndexOfLetter(table, 'D'), -1);
  EXPECT_EQ(DriveIndexOfLetter(table, '?'), -1);
}

}  // namespace
}  // namespace tvo
