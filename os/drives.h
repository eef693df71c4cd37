// The drives of this machine as the rest of the program sees them: one letter per
// file system found on a block device, and per image file (one per partition of a
// partitioned image). The letter is what "%c" shows; "C:\" root paths stay as they
// are inside the program and are mapped back to a node here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/sector_source.h"

namespace tvo {

// The kinds of drive that a letter can stand for.
enum DriveTypeCode : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

// What the system reports of a volume (udev database first, libblkid otherwise).
struct VolumeReport {
  bool ok = false;                // the volume information could be read
  std::string fsName;             // "FAT32", "FAT", "NTFS", or the type name ("ext4")
  uint32_t serial = 0xFFFFFFFFu;  // volume id
  uint32_t maxComponentLength = 255;
  uint32_t fsFlags = 0;
  std::string label;
};

struct DriveRecord {
  char letter = '?';
  std::string node;      // /dev/sdb1, or the image file's path
  std::string name;      // "sdb1", or the image file's base name ("disk.img", "disk.img#2")
  std::string diskName;  // sysfs name of the whole disk ("sdb" for sdb1); empty for images
  bool isImage = false;
  bool floppy = false;  // a floppy device (media code 350)
  int driveType = kDriveUnknown;
  uint64_t offset = 0;                  // start of the volume inside node, in bytes
  uint64_t length = 0;                  // 0: to the end of node
  unsigned devMajor = 0, devMinor = 0;  // block device numbers (0 for images)
  VolumeReport report;
  // Set for drives made over a buffer (tests, fuzzing): reads go there instead of node.
  std::shared_ptr<const std::vector<uint8_t>> memory;
  uint32_t memorySectorSize = 512;  // the sector size that a buffer drive reports
  int openErrno = 0;                // tests: when not 0, opening fails with this errno
  // A buffer drive's report is made from its bytes at the first query (they never
  // change); set this to keep a report of the caller's own instead.
  bool memoryProbed = false;
  // An image in a container (an ImageKind; 0 is a raw file) and every host file its
  // disk is made of: segments, pieces, extents, parents. All of them are the source.
  int imageKind = 0;
  std::vector<std::string> imageFiles;
};

// The letter rule, on lists the caller holds (devices in device-number order, images
// in the order registered). An image that has a letter keeps it; floppies take A: and
// B:; the other devices take the free letters from C: on; an image without a letter
// takes a free one from C: on (A: or B: when only those are free), and when none is
// free, the last device that holds one gives it up. What finds no letter gets '?'.
void AssignDriveLetters(std::vector<DriveRecord>& devices, std::vector<DriveRecord>& images);

struct ImageError;
class CodePageSet;
class ContainerProbeCache;
class DriveAccess;
struct FsProbe;

// The drives that a front end knows: the block devices found at the last refresh and
// the images registered since, each with its letter, the udisks2 descriptors held
// for a scan, and the probes kept of container volumes. The front end owns one and
// hands it to what opens or queries a drive. Safe to use from several threads.
class DriveRegistry {
 public:
  // Volume labels that are not UTF-8 are read in the OEM code page of codePages,
  // which must outlive the registry; without a set, in CP936.
  DriveRegistry();
  explicit DriveRegistry(const CodePageSet& codePages);
  ~DriveRegistry();
  DriveRegistry(const DriveRegistry&) = delete;
  DriveRegistry& operator=(const DriveRegistry&) = delete;

  // Rescans the block devices (sysfs + udev + libblkid) and gives letters: A: and B:
  // to floppies, C: onward to the others by device number, then to the image files
  // registered so far (which keep their letters), at most 26 drives.
  void RefreshDrives();

  // Registers an image file: one drive per partition when sector 0 holds a partition
  // table, else one drive. Returns the letters given (empty when the file cannot be
  // opened or read; *err then holds the errno, or EINVAL for an image shorter than a
  // sector). An image always gets a letter: when all 26 are taken, the last device
  // drive gives its letter up. Only when all 26 are held by images does a volume go
  // without: it is not registered, and *err is ENOSPC.
  std::vector<char> RegisterImage(const std::string& path, int* err);
  // The same; when the file is a container that cannot be opened, *why says which file
  // is at fault and what is wrong with it.
  std::vector<char> RegisterImage(const std::string& path, int* err, ImageError* why);

  // Tests: registers a prepared record (a floppy or a removable drive over a buffer, say):
  // as a device when !isImage, else as an image. Returns its letter ('?' when none is left).
  char RegisterTestDrive(DriveRecord record);
  // Tests and fuzzing: a drive over a buffer, with a fixed type. Returns its letter.
  char RegisterMemoryDrive(std::shared_ptr<const std::vector<uint8_t>> bytes,
                           const std::string& name, int driveType = kDriveFixed,
                           uint32_t sectorSize = 512);
  // Tests: make opening the drive fail with the given errno.
  void SetDriveOpenError(char letter, int err);
  // Forgets every drive.
  void Clear();

  // The letters in use, one bit each: bit 0 = A:.
  uint32_t LogicalDriveMask() const;
  // A copy of the drive's record: the registry may change under another thread.
  std::optional<DriveRecord> FindDrive(char letter) const;
  std::vector<DriveRecord> AllDrives() const;

  // What the drive table asks of each drive.
  int QueryDriveType(char letter) const;            // a DriveTypeCode
  std::string QueryDisplayName(char letter) const;  // the name the drive tree shows
  int QueryMediaType(char letter) const;  // sysfs: 350 floppy, 2 removable, 1 fixed, 0 unknown
  bool QueryVolumeInformation(char letter, VolumeReport* out);  // file system, label, serial

  // Opens the drive's whole volume for raw reading. Null on failure, errno in *err.
  std::unique_ptr<SectorSource> OpenDrive(char letter, int* err) const;

  // The descriptor that udisks2 handed out for node while some scan holds it, or null.
  // While it lives, OpenDrive and the volume queries read the node through it.
  std::shared_ptr<DriveAccess> HeldDriveAccess(const std::string& node) const;
  // Remembers a hold for its node (not owning it: it lives as long as its holders).
  void KeepDriveAccess(const std::shared_ptr<DriveAccess>& hold);

  const CodePageSet& CodePages() const { return *codePages_; }

 private:
  DriveRecord* FindLocked(char letter);
  const DriveRecord* FindLocked(char letter) const;
  bool AssignLettersLocked();
  char AddImageLocked(DriveRecord r);
  std::vector<char> LettersOfRegisteredFileLocked(const std::string& path) const;
  // What the volume of a drive carries, asked now (a medium may have been changed):
  // udev or libblkid for a device, libblkid over the image or the buffer otherwise.
  FsProbe ProbeDriveVolume(const DriveRecord& d) const;

  std::unique_ptr<CodePageSet> ownCodePages_;  // when none was given
  const CodePageSet* codePages_;
  mutable std::mutex mutex_;
  std::vector<DriveRecord> devices_;  // block devices, in device-number order
  std::vector<DriveRecord> images_;   // images and memory drives, in the order registered
  mutable std::map<std::string, std::weak_ptr<DriveAccess>> holds_;  // by node
  std::unique_ptr<ContainerProbeCache> containerProbes_;
};

// The processor check: the volumes are read little-endian.
bool IsLittleEndianProcessor();

}  // namespace tvo
