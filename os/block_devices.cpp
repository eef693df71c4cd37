#include "os/block_devices.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace tvo {

namespace {

// The text of a sysfs file (an attribute or a uevent: a page at most), read with
// plain system calls: a stream costs more to set up than the read itself, and start-up
// reads some hundred of these. False when it cannot be opened; a read that fails
// ends the text there.
bool ReadSysFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[4096];
  while (out->size() < (64u << 10)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The first line of a sysfs attribute; false when it cannot be read.
bool ReadAttr(const std::string& path, std::string* out) {
  std::string text;
  if (!ReadSysFile(path, &text)) return false;
  *out = text.substr(0, text.find('\n'));
  return true;
}

bool AttrIsOne(const std::string& path) {
  std::string v;
  return ReadAttr(path, &v) && v == "1";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ParseDev(const std::string& text, unsigned* major, unsigned* minor) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  char* end = nullptr;
  unsigned long ma = std::strtoul(text.c_str(), &end, 10);
  if (end != text.c_str() + colon) return false;
  unsigned long mi = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0') return false;
  *major = static_cast<unsigned>(ma);
  *minor = static_cast<unsigned>(mi);
  return true;
}

std::string DevNameFromUevent(const std::string& path, const std::string& fallback) {
  std::string text;
  if (ReadSysFile(path, &text)) {
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (StartsWith(line, "DEVNAME=") && line.size() > 8) return "/dev/" + line.substr(8);
      at = end + 1;
    }
  }
  std::string n = fallback;
  std::replace(n.begin(), n.end(), '!', '/');  // cciss!c0d0 -> /dev/cciss/c0d0
  return "/dev/" + n;
}

}  // namespace

bool IsFloppyName(const std::string& name) {
  return name.size() > 2 && StartsWith(name, "fd") && name[2] >= '0' && name[2] <= '9';
}

std::vector<SysBlockEntry> ReadSysBlock(const std::string& root) {
  std::vector<SysBlockEntry> out;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return out;
  while (struct dirent* de = ::readdir(dir)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    const std::string base = root + "/" + name;
    SysBlockEntry e;
    e.name = name;
    std::string dev;
    if (!ReadAttr(base + "/dev", &dev) || !ParseDev(dev, &e.major, &e.minor)) continue;
    e.partition = Exists(base + "/partition");
    e.disk = name;
    if (e.partition) {
      // A partition's sysfs folder lies inside its disk's folder.
      char real[PATH_MAX];
      if (::realpath(base.c_str(), real)) {
        std::string r = real;
        auto slash = r.find_last_of('/');
        if (slash != std::string::npos && slash > 0) e.disk = BaseName(r.substr(0, slash));
      }
    }
    const std::string diskBase = root + "/" + e.disk;
    e.removable = AttrIsOne(diskBase + "/removable");
    e.hidden = AttrIsOne(diskBase + "/hidden");
    std::string backing;
    e.loopBacked = ReadAttr(diskBase + "/loop/backing_file", &backing) && !backing.empty();
    std::string size;
    if (ReadAttr(base + "/size", &size)) e.sizeSectors = std::strtoull(size.c_str(), nullptr, 10);
    e.node = DevNameFromUevent(base + "/uevent", name);
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  std::set<std::string> split;
  for (const SysBlockEntry& p : out)
    if (p.partition) split.insert(p.disk);
  for (SysBlockEntry& disk : out)
    if (!disk.partition && split.count(disk.name)) disk.hasPartitions = true;
  return out;
}

int SysfsMediaType(const std::string& root, const std::string& disk) {
  if (IsFloppyName(disk)) return 350;
  std::string v;
  if (disk.empty() || disk.find('/') != std::string::npos ||
      !ReadAttr(root + "/" + disk + "/removable", &v))
    return 0;
  return v == "1" ? 2 : 1;
}

int BlockDriveType(const SysBlockEntry& e) {
  if (IsFloppyName(e.disk)) return kDriveRemovable;
  if (StartsWith(e.disk, "sr")) return kDriveCdRom;
  if (StartsWith(e.disk, "ram") || StartsWith(e.disk, "zram")) return kDriveRamDisk;
  return e.removable ? kDriveRemovable : kDriveFixed;
}

std::vector<DriveRecord> SelectBlockDrives(
    const std::vector<SysBlockEntry>& entries,
    const std::function<FsProbe(const SysBlockEntry&)>& probe) {
  std::vector<SysBlockEntry> chosen;
  std::vector<FsProbe> reports;
  for (const SysBlockEntry& e : entries) {
    if (e.hidden || (!e.partition && e.hasPartitions)) continue;
    if (StartsWith(e.disk, "loop") && !e.loopBacked) continue;
    const bool floppy = IsFloppyName(e.disk);
    const bool emptyRemovable =
        !e.partition && e.removable && e.sizeSectors == 0 && BlockDriveType(e) == kDriveRemovable;
    FsProbe p;
    if (!floppy && e.sizeSectors > 0) p = probe(e);
    if (!floppy && !emptyRemovable && !CarriesFileSystem(p)) continue;
    chosen.push_back(e);
    reports.push_back(p);
  }
  std::vector<DriveRecord> out;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const SysBlockEntry& e = chosen[i];
    DriveRecord r;
    r.node = e.node;
    r.name = e.name;
    r.diskName = e.disk;
    r.floppy = IsFloppyName(e.disk);
    r.driveType = BlockDriveType(e);
    r.devMajor = e.major;
    r.devMinor = e.minor;
    if (CarriesFileSystem(reports[i])) r.report = reports[i].report;
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const DriveRecord& a, const DriveRecord& b) {
    return a.devMajor != b.devMajor ? a.devMajor < b.devMajor : a.devMinor < b.devMinor;
  });
  return out;
}

}  // namespace tvo
