/*
 * Keeps two lists of drives, block devices and image-side records (files and memory buffers), and
 * spreads the letters A to Z over both. Adding drives or refreshing the devices changes a list and
 * then assigns letters again. Methods ending in Locked expect the caller to hold the mutex.
 * FindDrive hands out a copy, so slow probing and opening run without the lock, and a probe's
 * report is stored only after the live record has been found again. Descriptors from udisks2 are
 * tracked by node through weak references.
 */
#include "os/drives.h"

#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <mutex>

#include "os/block_devices.h"
#include "os/codepage.h"
#include "os/container_drives.h"
#include "os/drive_access.h"
#include "os/volume_probe.h"

namespace tvo {

namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

// Members are initialised in the order the class declares them, so ownCodePages_ has to be
// declared before codePages_, which takes its pointer.
DriveRegistry::DriveRegistry()
    : ownCodePages_(std::make_unique<CodePageSet>()),
      codePages_(ownCodePages_.get()),
      containerProbes_(std::make_unique<ContainerProbeCache>()) {}
// Only the address of the set is kept, so codePages must outlive the registry.
DriveRegistry::DriveRegistry(const CodePageSet& codePages)
    : codePages_(&codePages), containerProbes_(std::make_unique<ContainerProbeCache>()) {}
DriveRegistry::~DriveRegistry() = default;

// The pointer leads into one of the vectors: it is valid only under the lock and until that list
// changes. A drive without a letter cannot be found, because '?' is turned away at once, as are
// lower-case letters.
const DriveRecord* DriveRegistry::FindLocked(char letter) const {
  if (!IsLetter(letter)) return nullptr;
  for (auto* list : {&devices_, &images_})
    for (const DriveRecord& d : *list)
      if (d.letter == letter) return &d;
  return nullptr;
}

DriveRecord* DriveRegistry::FindLocked(char letter) {
  return const_cast<DriveRecord*>(static_cast<const DriveRegistry*>(this)->FindLocked(letter));
}

// Letters, then drops the images that found none (only when all 26 are held by
// images). Returns false when one was dropped.
bool DriveRegistry::AssignLettersLocked() {
  // Devices left with '?' stay in their list, hidden from lookups, and may get a letter at a later
  // assignment; only images are erased.
  AssignDriveLetters(devices_, images_);
  size_t before = images_.size();
  std::erase_if(images_, [](const DriveRecord& d) { return d.letter == '?'; });
  return images_.size() == before;
}

// Appends an image-side record and gives it a letter; '?' when none was left.
char DriveRegistry::AddImageLocked(DriveRecord r) {
  // An image keeps a letter it already carries, so one brought along by the caller's record is
  // cleared first.
  r.letter = '?';
  images_.push_back(std::move(r));
  size_t index = images_.size() - 1;
  // The images already listed hold distinct letters and keep them, so only the new record can be
  // dropped. If nothing was dropped, index still points at it.
  if (!AssignLettersLocked()) return '?';
  return images_[index].letter;
}

// Defined in drive_discovery.cpp.
std::vector<DriveRecord> DiscoverBlockDevices(const CodePageSet& codePages);
std::vector<DriveRecord> ExpandImageFile(const std::string& path, int* err, ImageError* why,
                                         const CodePageSet& codePages, ContainerProbeCache& probes);

// Images keep their letters while devices are lettered afresh in list order. With devices on C and
// D and an image on E, a refresh that finds three devices gives them C, D and F.
void AssignDriveLetters(std::vector<DriveRecord>& devices, std::vector<DriveRecord>& images) {
  bool used[26] = {};
  auto take = [&used](char c) { used[c - 'A'] = true; };
  auto freeFrom = [&used](char first, char last) -> char {
    for (char c = first; c <= last; ++c)
      if (!used[c - 'A']) return c;
    return '?';
  };

  for (DriveRecord& img : images) {
    // When two images carry the same letter, the first in the list keeps it and the other is
    // treated as new.
    if (IsLetter(img.letter) && !used[img.letter - 'A'])
      take(img.letter);
    else
      img.letter = '?';
  }
  for (DriveRecord& d : devices) d.letter = '?';
  for (DriveRecord& d : devices) {
    if (!d.floppy) continue;
    char c = freeFrom('A', 'B');
    // Floppies beyond the free letters among A and B are not lost: the next loop gives them
    // letters from C on.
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
    // All 26 letters are taken at this point, so an image can only get one from a device.
    if (c == '?') {
      // The last device holding a letter gives it up, those from C: on first.
      DriveRecord* giver = nullptr;
      for (auto it = devices.rbegin(); it != devices.rend() && !giver; ++it)
        if (IsLetter(it->letter) && it->letter >= 'C') giver = &*it;
      for (auto it = devices.rbegin(); it != devices.rend() && !giver; ++it)
        if (IsLetter(it->letter)) giver = &*it;
      // No device has a letter left, so images hold all 26; this one keeps '?' and
      // AssignLettersLocked drops it.
      if (!giver) continue;
      c = giver->letter;
      giver->letter = '?';
    }
    img.letter = c;
    take(c);
  }
}

void DriveRegistry::RefreshDrives() {
  // Discovery runs before the lock is taken, so other callers can use the old list meanwhile. The
  // new records replace the old ones completely, cached reports and errors set by
  // SetDriveOpenError included.
  std::vector<DriveRecord> found = DiscoverBlockDevices(*codePages_);
  std::lock_guard lock(mutex_);
  devices_ = std::move(found);
  AssignLettersLocked();
}

// The letters of the volumes of an image file that is registered already (the same
// file, whatever path named it): opening it again gives the same drives, not copies.
std::vector<char> DriveRegistry::LettersOfRegisteredFileLocked(const std::string& path) const {
  struct stat want {};
  std::vector<char> letters;
  // A path that cannot be looked at counts as unregistered, so RegisterImage goes on to open it
  // and reports the error from there.
  if (::stat(path.c_str(), &want) != 0) return letters;
  for (const DriveRecord& d : images_) {
    struct stat have {};
    if (d.memory || d.letter == '?' || ::stat(d.node.c_str(), &have) != 0) continue;
    // Device and inode numbers identify the file, so a symbolic or hard link to a registered image
    // matches too.
    bool same = have.st_dev == want.st_dev && have.st_ino == want.st_ino;
    // Any segment or piece names the same set; a parent image is a drive of its own.
    const auto kind = static_cast<ImageKind>(d.imageKind);
    if (!same && (kind == ImageKind::kEwf || kind == ImageKind::kSplitRaw))
      for (const std::string& f : d.imageFiles)
        if (::stat(f.c_str(), &have) == 0 && have.st_dev == want.st_dev &&
            have.st_ino == want.st_ino)
          same = true;
    if (same) letters.push_back(d.letter);
  }
  return letters;
}

std::vector<char> DriveRegistry::RegisterImage(const std::string& path, int* err) {
  return RegisterImage(path, err, nullptr);
}

std::vector<char> DriveRegistry::RegisterImage(const std::string& path, int* err, ImageError* why) {
  {
    std::lock_guard lock(mutex_);
    std::vector<char> known = LettersOfRegisteredFileLocked(path);
    if (!known.empty()) return known;
  }
  // The lock is released while the image is opened and probed, which can take long, and taken
  // again to add the records.
  std::vector<DriveRecord> parts = ExpandImageFile(path, err, why, *codePages_, *containerProbes_);
  std::lock_guard lock(mutex_);
  std::vector<char> letters;
  for (DriveRecord& p : parts) {
    char c = AddImageLocked(std::move(p));
    if (c == '?') {
      // Volumes added before the letters ran out stay registered. If 25 images hold letters and a
      // file with three partitions is opened, the caller gets one letter together with ENOSPC.
      if (err) *err = ENOSPC;
      break;
    }
    letters.push_back(c);
  }
  return letters;
}

char DriveRegistry::RegisterTestDrive(DriveRecord record) {
  std::lock_guard lock(mutex_);
  if (record.isImage) return AddImageLocked(std::move(record));
  record.letter = '?';
  // The record is moved into the list and then sorted to another place, so its identity is saved
  // here to find it again for its letter.
  const std::string node = record.node;
  const unsigned major = record.devMajor, minor = record.devMinor;
  devices_.push_back(std::move(record));
  std::stable_sort(
      devices_.begin(), devices_.end(), [](const DriveRecord& a, const DriveRecord& b) {
        return a.devMajor != b.devMajor ? a.devMajor < b.devMajor : a.devMinor < b.devMinor;
      });
  AssignLettersLocked();
  for (const DriveRecord& d : devices_)
    if (d.node == node && d.devMajor == major && d.devMinor == minor) return d.letter;
  return '?';
}

char DriveRegistry::RegisterMemoryDrive(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                        const std::string& name, int driveType,
                                        uint32_t sectorSize) {
  DriveRecord r;
  r.node = name;
  r.name = name;
  r.isImage = true;
  r.driveType = driveType;
  // The size has to be read before the next line moves bytes away.
  r.length = bytes ? bytes->size() : 0;
  // A null buffer is replaced by an empty one, because a set memory pointer is what marks a memory
  // drive; without it the name would be opened as a file path.
  r.memory = bytes ? std::move(bytes) : std::make_shared<const std::vector<uint8_t>>();
  r.memorySectorSize = sectorSize ? sectorSize : 512;
  std::lock_guard lock(mutex_);
  return AddImageLocked(std::move(r));
}

void DriveRegistry::SetDriveOpenError(char letter, int err) {
  std::lock_guard lock(mutex_);
  // An unknown letter is ignored. A nonzero error makes OpenDrive fail before it looks at the
  // drive's data, and 0 lifts that again.
  if (DriveRecord* d = FindLocked(letter)) d->openErrno = err;
}

void DriveRegistry::Clear() {
  std::lock_guard lock(mutex_);
  // Only the drives go: holds and kept container probes remain, so a drive found again on a held
  // node still reads through its hold.
  devices_.clear();
  images_.clear();
}

uint32_t DriveRegistry::LogicalDriveMask() const {
  std::lock_guard lock(mutex_);
  uint32_t mask = 0;
  for (auto* list : {&devices_, &images_})
    for (const DriveRecord& d : *list)
      if (IsLetter(d.letter)) mask |= 1u << (d.letter - 'A');
  return mask;
}

std::optional<DriveRecord> DriveRegistry::FindDrive(char letter) const {
  std::lock_guard lock(mutex_);
  if (const DriveRecord* d = FindLocked(letter)) return *d;
  return std::nullopt;
}

std::vector<DriveRecord> DriveRegistry::AllDrives() const {
  std::lock_guard lock(mutex_);
  std::vector<DriveRecord> all;
  for (auto* list : {&devices_, &images_})
    for (const DriveRecord& d : *list)
      if (IsLetter(d.letter)) all.push_back(d);
  std::sort(all.begin(), all.end(),
            [](const DriveRecord& a, const DriveRecord& b) { return a.letter < b.letter; });
  return all;
}

int DriveRegistry::QueryDriveType(char letter) const {
  std::lock_guard lock(mutex_);
  const DriveRecord* d = FindLocked(letter);
  return d ? d->driveType : kDriveNoRootDir;
}

std::string DriveRegistry::QueryDisplayName(char letter) const {
  std::lock_guard lock(mutex_);
  const DriveRecord* d = FindLocked(letter);
  if (!d) return {};
  std::string tag = std::string(" (") + letter + ":)";
  // An image shows its own name even when its volume has a label, so partition 1 of disk.img on E
  // reads "disk.img#1 (E:)".
  if (!d->isImage && !d->report.label.empty()) return d->report.label + tag;
  return d->name + tag;
}

bool DriveRegistry::QueryVolumeInformation(char letter, VolumeReport* out) {
  std::optional<DriveRecord> d = FindDrive(letter);
  if (!d) return false;
  VolumeReport report = d->report;
  // A buffer never changes; a device's medium or an image file may have.
  if (!d->memory || !d->memoryProbed) {
    report = ProbeDriveVolume(*d).report;
    std::lock_guard lock(mutex_);
    DriveRecord* live = FindLocked(letter);
    // The letter may have passed to another drive during the probe, which ran unlocked. The offset
    // is compared as well, since partitions of one image share their node. On a mismatch the
    // report still goes to the caller but is not stored.
    if (live && live->node == d->node && live->offset == d->offset) {
      live->report = report;
      if (live->memory) live->memoryProbed = true;
    }
  }
  // *out is left untouched when the volume gave no usable report.
  if (!report.ok) return false;
  *out = report;
  return true;
}

std::unique_ptr<SectorSource> DriveRegistry::OpenDrive(char letter, int* err) const {
  std::optional<DriveRecord> d = FindDrive(letter);
  if (!d) {
    if (err) *err = ENOENT;
    return nullptr;
  }
  if (d->openErrno) {
    if (err) *err = d->openErrno;
    return nullptr;
  }
  if (d->memory)
    return MakeMemorySource(d->memory, d->memorySectorSize ? d->memorySectorSize : 512);
  if (d->imageKind != 0) return OpenContainerDrive(*d, err, nullptr);
  // Checked before the plain open, which would be refused for such a node. The duplicate made
  // below stays valid after the hold closes its own descriptor, and the 3 keeps it clear of the
  // standard streams.
  if (std::shared_ptr<DriveAccess> hold = HeldDriveAccess(d->node)) {
    // The scan's descriptor from udisks2: the same open file, read through a copy.
    const int fd = ::fcntl(hold->Descriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      if (err) *err = errno;
      return nullptr;
    }
    return OpenDescriptorSource(fd, d->offset, d->length, err);
  }
  return OpenFileSource(d->node, d->offset, d->length, err);
}

std::shared_ptr<DriveAccess> DriveRegistry::HeldDriveAccess(const std::string& node) const {
  std::lock_guard lock(mutex_);
  auto it = holds_.find(node);
  if (it == holds_.end()) return nullptr;
  std::shared_ptr<DriveAccess> hold = it->second.lock();
  // The last owner has let go, so the entry is removed and the next scan has to ask again.
  if (!hold) holds_.erase(it);
  return hold;
}

void DriveRegistry::KeepDriveAccess(const std::shared_ptr<DriveAccess>& hold) {
  if (!hold) return;
  std::lock_guard lock(mutex_);
  // The map keeps no hold alive: whoever acquired it must hold on to the shared pointer for as
  // long as reads should go through it. A newer hold on the same node replaces the entry.
  holds_[hold->Node()] = hold;
}

// BaseName is local to this file; this wrapper makes it available to the image code elsewhere.
std::string ImageBaseName(const std::string& path) { return BaseName(path); }

}  // namespace tvo
