/*
 * Keeps the process-wide table of drives and gives them letters from A: to Z:. Block devices and
 * images sit in two lists under one mutex, and AssignDriveLetters runs over both whenever records
 * are added or replaced. Functions whose names end in Locked expect the caller to hold g_mutex,
 * which is not recursive. Discovery, image expansion and volume probing run without it. FindDrive
 * and AllDrives hand out copies, which may be out of date by the time they are used.
 */
#include "platform/drives.h"

#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <mutex>

#include "platform/block_devices.h"
#include "platform/container_drives.h"
#include "platform/drive_access.h"

namespace tvo {

namespace {

std::mutex g_mutex;
std::vector<DriveRecord> g_devices;  // block devices, in device-number order
std::vector<DriveRecord> g_images;   // images and memory drives, in the order registered

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The IsLetter check keeps '?' from matching a device that was left without a letter. The pointer
// leads into a global vector, so it is good only while the lock is held and neither list changes.
DriveRecord* FindLocked(char letter) {
  if (!IsLetter(letter)) return nullptr;
  for (auto* list : {&g_devices, &g_images})
    for (DriveRecord& d : *list)
      if (d.letter == letter) return &d;
  return nullptr;
}

// Letters, then drops the images that found none (only when all 26 are held by
// images). Returns false when one was dropped.
bool AssignLettersLocked() {
  AssignDriveLetters(g_devices, g_images);
  size_t before = g_images.size();
  std::erase_if(g_images, [](const DriveRecord& d) { return d.letter == '?'; });
  return g_images.size() == before;
}

// Appends an image-side record and gives it a letter; '?' when none was left.
char AddImageLocked(DriveRecord r) {
  // The earlier images hold distinct letters and keep them, so the new record is the only one that
  // can end up without a letter. If nothing was dropped, the index below still points to it.
  r.letter = '?';
  g_images.push_back(std::move(r));
  size_t index = g_images.size() - 1;
  if (!AssignLettersLocked()) return '?';
  return g_images[index].letter;
}

}  // namespace

// Defined in drive_discovery.cpp.
std::vector<DriveRecord> DiscoverBlockDevices();
std::vector<DriveRecord> ExpandImageFile(const std::string& path, int* err, ImageError* why);

// Images are served first so that they keep their letters across a refresh; devices are lettered
// anew each time, in list order. With an image at D:, one floppy and two disks, the floppy gets A:
// and the disks C: and E:.
void AssignDriveLetters(std::vector<DriveRecord>& devices, std::vector<DriveRecord>& images) {
  bool used[26] = {};
  auto take = [&used](char c) { used[c - 'A'] = true; };
  auto freeFrom = [&used](char first, char last) -> char {
    for (char c = first; c <= last; ++c)
      if (!used[c - 'A']) return c;
    return '?';
  };

  for (DriveRecord& img : images) {
    if (IsLetter(img.letter) && !used[img.letter - 'A'])
      take(img.letter);
    else
      img.letter = '?';
  }
  for (DriveRecord& d : devices) d.letter = '?';
  for (DriveRecord& d : devices) {
    if (!d.floppy) continue;
    char c = freeFrom('A', 'B');
    // With A: and B: gone, the remaining floppies get letters from C: on in the next loop.
    if (c == '?') break;
    d.letter = c;
    take(c);
  }
  for (DriveRecord& d : devices) {
    if (d.letter != '?') continue;
    char c = freeFrom('C', 'Z');
    if (c == '?') break;
    d.letter = c;
    take(c);
  }
  for (DriveRecord& img : images) {
    if (img.letter != '?') continue;
    char c = freeFrom('C', 'Z');
    if (c == '?') c = freeFrom('A', 'B');
    if (c == '?') {
      // The last device holding a letter gives it up, those from C: on first.
      DriveRecord* giver = nullptr;
      for (auto it = devices.rbegin(); it != devices.rend() && !giver; ++it)
        if (IsLetter(it->letter) && it->letter >= 'C') giver = &*it;
      for (auto it = devices.rbegin(); it != devices.rend() && !giver; ++it)
        if (IsLetter(it->letter)) giver = &*it;
      // No device has a letter to give: the image stays at '?' and AssignLettersLocked erases it.
      if (!giver) continue;
      c = giver->letter;
      // The letter changes hands, so its entry in used stays true; the device remains listed
      // without a letter.
      giver->letter = '?';
    }
    img.letter = c;
    take(c);
  }
}

// Replacing the list discards what the old device records held, such as an error set by
// SetDriveOpenError. Image records stay.
void RefreshDrives() {
  std::vector<DriveRecord> found = DiscoverBlockDevices();
  std::lock_guard lock(g_mutex);
  g_devices = std::move(found);
  AssignLettersLocked();
}

// The letters of the volumes of an image file that is registered already (the same
// file, whatever path named it): opening it again gives the same drives, not copies.
std::vector<char> LettersOfRegisteredFileLocked(const std::string& path) {
  struct stat want {};
  std::vector<char> letters;
  if (::stat(path.c_str(), &want) != 0) return letters;
  for (const DriveRecord& d : g_images) {
    struct stat have {};
    // The node of a memory drive is just the name it was given, which could match a real file by
    // chance.
    if (d.memory || d.letter == '?' || ::stat(d.node.c_str(), &have) != 0) continue;
    // Device and inode numbers identify the file, so a symbolic or hard link to it is recognised
    // too.
    bool same = have.st_dev == want.st_dev && have.st_ino == want.st_ino;
    // Any segment or piece names the same set; a parent image is a drive of its own.
    const auto kind = static_cast<ImageKind>(d.imageKind);
    if (!same && (kind == ImageKind::kEwf || kind == ImageKind::kSplitRaw))
      for (const std::string& f : d.imageFiles)
        if (::stat(f.c_str(), &have) == 0 && have.st_dev == want.st_dev && have.st_ino == want.st_ino) same = true;
    if (same) letters.push_back(d.letter);
  }
  return letters;
}

std::vector<char> RegisterImage(const std::string& path, int* err) { return RegisterImage(path, err, nullptr); }

std::vector<char> RegisterImage(const std::string& path, int* err, ImageError* why) {
  {
    std::lock_guard lock(g_mutex);
    std::vector<char> known = LettersOfRegisteredFileLocked(path);
    if (!known.empty()) return known;
  }
  std::vector<DriveRecord> parts = ExpandImageFile(path, err, why);
  std::lock_guard lock(g_mutex);
  std::vector<char> letters;
  for (DriveRecord& p : parts) {
    char c = AddImageLocked(std::move(p));
    // The volumes before this one stay registered and their letters are returned, so a non-empty
    // result can come with ENOSPC.
    if (c == '?') {
      if (err) *err = ENOSPC;
      break;
    }
    letters.push_back(c);
  }
  return letters;
}

char RegisterTestDrive(DriveRecord record) {
  std::lock_guard lock(g_mutex);
  if (record.isImage) return AddImageLocked(std::move(record));
  record.letter = '?';
  // Kept aside because the record is moved from and the sort may place it anywhere in the list.
  const std::string node = record.node;
  const unsigned major = record.devMajor, minor = record.devMinor;
  g_devices.push_back(std::move(record));
  std::stable_sort(g_devices.begin(), g_devices.end(), [](const DriveRecord& a, const DriveRecord& b) {
    return a.devMajor != b.devMajor ? a.devMajor < b.devMajor : a.devMinor < b.devMinor;
  });
  AssignLettersLocked();
  for (const DriveRecord& d : g_devices)
    if (d.node == node && d.devMajor == major && d.devMinor == minor) return d.letter;
  return '?';
}

char RegisterMemoryDrive(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                         int driveType, uint32_t sectorSize) {
  DriveRecord r;
  r.node = name;
  r.name = name;
  r.isImage = true;
  r.driveType = driveType;
  r.length = bytes ? bytes->size() : 0;
  // A null buffer becomes an empty one, because OpenDrive tells a memory drive by its non-null
  // memory. The length is read above, before the pointer is moved from.
  r.memory = bytes ? std::move(bytes) : std::make_shared<const std::vector<uint8_t>>();
  r.memorySectorSize = sectorSize ? sectorSize : 512;
  std::lock_guard lock(g_mutex);
  return AddImageLocked(std::move(r));
}

void SetDriveOpenError(char letter, int err) {
  std::lock_guard lock(g_mutex);
  if (DriveRecord* d = FindLocked(letter)) d->openErrno = err;
}

void ClearDrives() {
  std::lock_guard lock(g_mutex);
  g_devices.clear();
  g_images.clear();
}

uint32_t LogicalDriveMask() {
  std::lock_guard lock(g_mutex);
  uint32_t mask = 0;
  for (auto* list : {&g_devices, &g_images})
    for (const DriveRecord& d : *list)
      if (IsLetter(d.letter)) mask |= 1u << (d.letter - 'A');
  return mask;
}

std::optional<DriveRecord> FindDrive(char letter) {
  std::lock_guard lock(g_mutex);
  if (const DriveRecord* d = FindLocked(letter)) return *d;
  return std::nullopt;
}

std::vector<DriveRecord> AllDrives() {
  std::lock_guard lock(g_mutex);
  std::vector<DriveRecord> all;
  for (auto* list : {&g_devices, &g_images})
    for (const DriveRecord& d : *list)
      if (IsLetter(d.letter)) all.push_back(d);
  std::sort(all.begin(), all.end(),
            [](const DriveRecord& a, const DriveRecord& b) { return a.letter < b.letter; });
  return all;
}

int QueryDriveType(char letter) {
  std::lock_guard lock(g_mutex);
  const DriveRecord* d = FindLocked(letter);
  return d ? d->driveType : kDriveNoRootDir;
}

// A device labelled DATA at D: gives "DATA (D:)". An image shows its name even if its volume has a
// label.
std::string QueryDisplayName(char letter) {
  std::lock_guard lock(g_mutex);
  const DriveRecord* d = FindLocked(letter);
  if (!d) return {};
  std::string tag = std::string(" (") + letter + ":)";
  if (!d->isImage && !d->report.label.empty()) return d->report.label + tag;
  return d->name + tag;
}

bool QueryVolumeInformation(char letter, VolumeReport* out) {
  std::optional<DriveRecord> d = FindDrive(letter);
  if (!d) return false;
  VolumeReport report = d->report;
  // A buffer never changes; a device's medium or an image file may have.
  if (!d->memory || !d->memoryProbed) {
    report = ProbeDriveVolume(*d).report;
    std::lock_guard lock(g_mutex);
    // The table may have changed during the probe, so the result is stored only if the letter
    // still leads to the same node and offset.
    DriveRecord* live = FindLocked(letter);
    if (live && live->node == d->node && live->offset == d->offset) {
      live->report = report;
      if (live->memory) live->memoryProbed = true;
    }
  }
  if (!report.ok) return false;
  *out = report;
  return true;
}

std::unique_ptr<SectorSource> OpenDrive(char letter, int* err) {
  std::optional<DriveRecord> d = FindDrive(letter);
  if (!d) {
    if (err) *err = ENOENT;
    return nullptr;
  }
  // An error set for the drive wins over every way of opening it; 0 means none.
  if (d->openErrno) {
    if (err) *err = d->openErrno;
    return nullptr;
  }
  if (d->memory) return MakeMemorySource(d->memory, d->memorySectorSize ? d->memorySectorSize : 512);
  if (d->imageKind != 0) return OpenContainerDrive(*d, err, nullptr);
  if (std::shared_ptr<DriveAccess> hold = HeldDriveAccess(d->node)) {
    // The scan's descriptor from udisks2: the same open file, read through a copy.
    const int fd = ::fcntl(hold->Descriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      if (err) *err = errno;
      return nullptr;
    }
    // The source owns the duplicate from here on, and OpenDescriptorSource closes it on failure
    // too. The held descriptor stays open.
    return OpenDescriptorSource(fd, d->offset, d->length, err);
  }
  return OpenFileSource(d->node, d->offset, d->length, err);
}

std::string ImageBaseName(const std::string& path) { return BaseName(path); }

}  // namespace tvo
