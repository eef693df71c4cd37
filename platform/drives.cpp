#include "platform/drives.h"

#include <errno.h>

#include <algorithm>
#include <mutex>

namespace tvo {

namespace {

std::mutex g_mutex;
std::vector<DriveRecord> g_devices;  // block devices, in letter order
std::vector<DriveRecord> g_images;   // images and memory drives, in the order registered

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives letters: floppies A: and B:, the other devices from C: on, then the images.
// At most 26; an image always keeps one, so the last devices give theirs up.
void AssignLettersLocked() {
  char next = 'C';
  char floppy = 'A';
  size_t room = 26 - std::min<size_t>(26, g_images.size());
  size_t given = 0;
  for (DriveRecord& d : g_devices) {
    if (given >= room) {
      d.letter = '?';
      continue;
    }
    if (d.floppy && floppy <= 'B') {
      d.letter = floppy++;
    } else {
      d.letter = next <= 'Z' ? next++ : '?';
    }
    if (d.letter != '?') ++given;
  }
  for (DriveRecord& d : g_images) d.letter = next <= 'Z' ? next++ : '?';
}

DriveRecord* FindLocked(char letter) {
  for (auto* list : {&g_devices, &g_images})
    for (DriveRecord& d : *list)
      if (d.letter == letter && letter != '?') return &d;
  return nullptr;
}

}  // namespace

// Defined in drive_discovery.cpp: the block devices that carry a file system.
std::vector<DriveRecord> DiscoverBlockDevices();
// Defined in drive_discovery.cpp: one record per volume of an image file.
std::vector<DriveRecord> ExpandImageFile(const std::string& path, int* err);

void RefreshDrives() {
  std::vector<DriveRecord> found = DiscoverBlockDevices();
  std::lock_guard lock(g_mutex);
  g_devices = std::move(found);
  AssignLettersLocked();
}

std::vector<char> RegisterImage(const std::string& path, int* err) {
  std::vector<DriveRecord> parts = ExpandImageFile(path, err);
  std::lock_guard lock(g_mutex);
  size_t first = g_images.size();
  for (DriveRecord& p : parts) g_images.push_back(std::move(p));
  AssignLettersLocked();
  std::vector<char> letters;
  for (size_t i = first; i < g_images.size(); ++i) letters.push_back(g_images[i].letter);
  return letters;
}

char RegisterMemoryDrive(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                         int driveType, uint32_t sectorSize) {
  DriveRecord r;
  r.node = name;
  r.name = name;
  r.isImage = true;
  r.driveType = driveType;
  r.length = bytes ? bytes->size() : 0;
  r.memory = std::move(bytes);
  r.devMinor = sectorSize;  // memory drives keep their sector size here
  std::lock_guard lock(g_mutex);
  g_images.push_back(std::move(r));
  AssignLettersLocked();
  return g_images.back().letter;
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
      if (d.letter >= 'A' && d.letter <= 'Z') mask |= 1u << (d.letter - 'A');
  return mask;
}

const DriveRecord* FindDrive(char letter) {
  std::lock_guard lock(g_mutex);
  return FindLocked(letter);
}

std::vector<DriveRecord> AllDrives() {
  std::lock_guard lock(g_mutex);
  std::vector<DriveRecord> all;
  for (auto* list : {&g_devices, &g_images})
    for (const DriveRecord& d : *list)
      if (d.letter != '?') all.push_back(d);
  std::sort(all.begin(), all.end(),
            [](const DriveRecord& a, const DriveRecord& b) { return a.letter < b.letter; });
  return all;
}

int QueryDriveType(char letter) {
  std::lock_guard lock(g_mutex);
  const DriveRecord* d = FindLocked(letter);
  return d ? d->driveType : kDriveNoRootDir;
}

std::string QueryDisplayName(char letter) {
  std::lock_guard lock(g_mutex);
  const DriveRecord* d = FindLocked(letter);
  if (!d) return {};
  std::string tag = std::string(" (") + letter + ":)";
  if (!d->isImage && !d->report.label.empty()) return d->report.label + tag;
  return d->name + tag;
}

bool QueryVolumeInformation(char letter, VolumeReport* out) {
  std::lock_guard lock(g_mutex);
  const DriveRecord* d = FindLocked(letter);
  if (!d || !d->report.ok) return false;
  *out = d->report;
  return true;
}

std::unique_ptr<SectorSource> OpenDrive(char letter, int* err) {
  DriveRecord d;
  {
    std::lock_guard lock(g_mutex);
    const DriveRecord* found = FindLocked(letter);
    if (!found) {
      if (err) *err = ENOENT;
      return nullptr;
    }
    d = *found;
  }
  if (d.openErrno) {
    if (err) *err = d.openErrno;
    return nullptr;
  }
  if (d.memory) return MakeMemorySource(d.memory, d.devMinor ? d.devMinor : 512);
  return OpenFileSource(d.node, d.offset, d.length, err);
}

std::string ImageBaseName(const std::string& path) { return BaseName(path); }

}  // namespace tvo
