#include "os/output_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "os/drives.h"

namespace tvo {

bool IsSafeComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

int CreateNewFile(int dirfd, const std::string& name, int* err) {
  if (name.find('\0') != std::string::npos) {
    if (err) *err = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && err) *err = errno;
  return fd;
}

bool EntryExists(int dirfd, const std::string& name) {
  struct stat st;
  return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveEntry(int dirfd, const std::string& name) {
  return unlinkat(dirfd, name.c_str(), 0) == 0;
}

int OpenFolder(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int MakeAndEnterFolder(int dirfd, const std::string& name) {
  if (!IsSafeComponent(name)) return -1;
  if (mkdirat(dirfd, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool WriteAll(int fd, const void* buf, size_t len) {
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// What "the scanned volume" is on the host: the block device it is read from, and
// the file that holds its bytes (an image, or the backing file of a loop device).
struct ScannedIdentity {
  bool hasDevice = false;
  dev_t device = 0;
  bool hasFile = false;
  dev_t fileDev = 0;
  ino_t fileIno = 0;
  std::string nodeReal;  // realpath of the node
  // The other files of a container (segments, pieces, extents, parents): each holds
  // bytes of the scanned disk as much as the file named does.
  std::vector<std::pair<dev_t, ino_t>> moreFiles;
};

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

std::string SysBlockDir(dev_t dev) {
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return {};
  return buf;
}

bool ParseDevNumber(const std::string& text, dev_t* out) {
  unsigned maj = 0, min = 0;
  if (std::sscanf(text.c_str(), "%u:%u", &maj, &min) != 2) return false;
  *out = makedev(maj, min);
  return true;
}

bool SameFileAsScanned(const std::string& path, const ScannedIdentity& id) {
  if (!id.hasFile || path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_dev == id.fileDev && st.st_ino == id.fileIno) return true;
  for (const auto& [dev, ino] : id.moreFiles)
    if (st.st_dev == dev && st.st_ino == ino) return true;
  return false;
}

// The loop device's backing file (sysfs drops a trailing " (deleted)" into the text).
std::string LoopBackingFile(const std::string& sysDir) {
  return ReadFirstLine(sysDir + "/loop/backing_file");
}

// A network block device served by a local process (qemu-nbd exporting a container,
// say) is made of the files that process holds open.
bool ServedFromScanned(const std::string& sysDir, const ScannedIdentity& id) {
  const std::string pid = ReadFirstLine(sysDir + "/pid");
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  for (int n = 0; n < 4096 && !found; ++n) {
    struct dirent* e = readdir(d);
    if (!e) break;
    if (e->d_name[0] != '.') found = SameFileAsScanned(fds + "/" + e->d_name, id);
  }
  closedir(d);
  return found;
}

// The device dev is the scanned one, a partition of it, a loop device over the
// scanned file, or stacked (LVM, LUKS, md) on any of these.
bool DeviceOnScanned(dev_t dev, const ScannedIdentity& id, int depth) {
  if (depth > 8) return false;
  if (id.hasDevice && dev == id.device) return true;
  const std::string sys = SysBlockDir(dev);
  const std::string real = RealPath(sys);
  if (real.empty()) return false;
  if (SameFileAsScanned(LoopBackingFile(real), id) || ServedFromScanned(real, id)) return true;
  if (access((real + "/partition").c_str(), F_OK) == 0) {
    const std::string parent = real.substr(0, real.find_last_of('/'));
    if (SameFileAsScanned(LoopBackingFile(parent), id) || ServedFromScanned(parent, id))
      return true;
    dev_t parentDev;
    if (id.hasDevice && ParseDevNumber(ReadFirstLine(parent + "/dev"), &parentDev) &&
        parentDev == id.device)
      return true;
  }
  // The slaves folder lists the devices this one is built on.
  std::string slavesDir = real + "/slaves";
  if (DIR* d = opendir(slavesDir.c_str())) {
    bool found = false;
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      dev_t slave;
      if (ParseDevNumber(ReadFirstLine(slavesDir + "/" + name + "/dev"), &slave) &&
          DeviceOnScanned(slave, id, depth + 1)) {
        found = true;
        break;
      }
    }
    closedir(d);
    if (found) return true;
  }
  return false;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool PathUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The file or device that path names holds bytes of the scanned volume.
bool NamesScanned(const std::string& path, const ScannedIdentity& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISBLK(st.st_mode)) return DeviceOnScanned(st.st_rdev, id, 0);
  return S_ISREG(st.st_mode) && SameFileAsScanned(path, id);
}

// The arguments of a process's command line.
std::vector<std::string> CommandLine(const std::string& proc) {
  std::ifstream in(proc + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  for (size_t n = 0; n < 4096 && std::getline(in, arg, '\0'); ++n) args.push_back(arg);
  return args;
}

// An argument as the process meant it: a relative path is relative to its folder.
std::string ArgumentPath(const std::string& proc, const std::string& arg) {
  if (arg.empty() || arg[0] == '-') return {};
  if (arg[0] == '/') return arg;
  const std::string cwd = RealPath(proc + "/cwd");
  return cwd.empty() ? std::string() : (cwd == "/" ? "/" : cwd + "/") + arg;
}

bool HoldsOpen(const std::string& proc, const std::string& what, const ScannedIdentity* id) {
  const std::string fds = proc + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  for (int n = 0; n < 4096 && !found; ++n) {
    struct dirent* e = readdir(d);
    if (!e) break;
    if (e->d_name[0] == '.') continue;
    const std::string fd = fds + "/" + e->d_name;
    if (id) {
      found = NamesScanned(fd, *id);
    } else {
      char link[64] = {};
      const ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
      found = n > 0 && what == link;
    }
  }
  closedir(d);
  return found;
}

// Where a FUSE file system mounted on mountPoint comes from, when mountinfo names no
// file: its server is the process that holds /dev/fuse open and names the mount point
// on its command line; the files it names there or holds open are its source.
TargetRefusal FuseServerOnScanned(const std::string& mountPoint, const ScannedIdentity& id) {
  DIR* d = opendir("/proc");
  if (!d) return TargetRefusal::kFuseSourceUnknown;
  bool serverFound = false, onScanned = false;
  for (int n = 0; n < 65536 && !onScanned; ++n) {
    struct dirent* e = readdir(d);
    if (!e) break;
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string proc = "/proc/" + pid;
    const std::vector<std::string> args = CommandLine(proc);
    bool namesMount = false;
    for (size_t i = 1; i < args.size() && !namesMount; ++i) {
      const std::string path = ArgumentPath(proc, args[i]);
      namesMount = !path.empty() && RealPath(path) == mountPoint;
    }
    if (!namesMount || !HoldsOpen(proc, "/dev/fuse", nullptr)) continue;
    serverFound = true;
    for (size_t i = 1; i < args.size() && !onScanned; ++i) {
      const std::string path = ArgumentPath(proc, args[i]);
      onScanned = !path.empty() && NamesScanned(path, id);
    }
    if (!onScanned) onScanned = HoldsOpen(proc, {}, &id);
  }
  closedir(d);
  if (onScanned) return TargetRefusal::kFuseServedFromSource;
  return serverFound ? TargetRefusal::kNone : TargetRefusal::kFuseSourceUnknown;
}

// The mount that holds path (the last, longest mount point over it) tells where the
// file system comes from: FUSE and btrfs report a device number that is no disk.
TargetRefusal MountSourceOnScanned(const std::string& path, const ScannedIdentity& id) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return TargetRefusal::kNone;
  std::string line, bestPoint, bestSource, bestDev, bestType;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string mountId, parentId, devText, root, point;
    if (!(fields >> mountId >> parentId >> devText >> root >> point)) continue;
    point = UnescapeMountField(point);
    std::string f;
    while (fields >> f && f != "-") {
    }
    std::string fsType, source;
    if (!(fields >> fsType >> source)) continue;
    if (!PathUnder(path, point)) continue;
    if (!found || point.size() >= bestPoint.size()) {
      found = true;
      bestPoint = point;
      bestSource = UnescapeMountField(source);
      bestDev = devText;
      bestType = fsType;
    }
  }
  if (!found) return TargetRefusal::kNone;
  dev_t dev;
  if (ParseDevNumber(bestDev, &dev) && DeviceOnScanned(dev, id, 0))
    return TargetRefusal::kScannedDevice;
  const bool fuse = bestType == "fuse" || bestType == "fuseblk" || bestType.rfind("fuse.", 0) == 0;
  if (!id.nodeReal.empty() && !bestSource.empty() && bestSource[0] == '/' &&
      RealPath(bestSource) == id.nodeReal)
    return TargetRefusal::kMountedFromSource;
  struct stat st;
  const bool sourceIsFile = !bestSource.empty() && bestSource[0] == '/' &&
                            stat(bestSource.c_str(), &st) == 0 &&
                            (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
  if (sourceIsFile)
    return NamesScanned(bestSource, id) ? TargetRefusal::kMountedFromSource : TargetRefusal::kNone;
  // A FUSE server that names no file as the mount's source ("fusefat", say) may serve
  // the scanned image all the same.
  return fuse ? FuseServerOnScanned(RealPath(bestPoint), id) : TargetRefusal::kNone;
}

// The folder itself when it exists, else its nearest existing ancestor.
std::string DeepestExistingPart(std::string path) {
  struct stat st;
  while (!path.empty() && stat(path.c_str(), &st) != 0) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    path.resize(slash == 0 ? 1 : slash);
    if (path == "/") break;
  }
  return path.empty() ? "/" : path;
}

}  // namespace

TargetRefusal TargetRefusalOf(const DriveRegistry& drives, const std::string& folder, char letter) {
  const std::optional<DriveRecord> found = drives.FindDrive(letter);
  if (!found) return TargetRefusal::kNone;
  const DriveRecord& d = *found;
  if (d.memory) return TargetRefusal::kNone;  // a buffer in memory lies on no disk

  ScannedIdentity id;
  struct stat node;
  if (stat(d.node.c_str(), &node) != 0) return TargetRefusal::kNone;
  id.nodeReal = RealPath(d.node);
  if (S_ISBLK(node.st_mode)) {
    id.hasDevice = true;
    id.device = node.st_rdev;
    // A scanned loop device: its backing file holds the same bytes.
    const std::string backing = LoopBackingFile(RealPath(SysBlockDir(node.st_rdev)));
    struct stat bst;
    if (!backing.empty() && stat(backing.c_str(), &bst) == 0) {
      id.hasFile = true;
      id.fileDev = bst.st_dev;
      id.fileIno = bst.st_ino;
    }
  } else if (S_ISREG(node.st_mode)) {
    id.hasFile = true;
    id.fileDev = node.st_dev;
    id.fileIno = node.st_ino;
    for (const std::string& f : d.imageFiles) {
      struct stat fst;
      if (stat(f.c_str(), &fst) == 0) id.moreFiles.emplace_back(fst.st_dev, fst.st_ino);
    }
  } else {
    return TargetRefusal::kNone;
  }

  const std::string target = DeepestExistingPart(folder);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return TargetRefusal::kNone;
  if (DeviceOnScanned(st.st_dev, id, 0)) return TargetRefusal::kScannedDevice;
  const std::string real = RealPath(target);
  return real.empty() ? TargetRefusal::kNone : MountSourceOnScanned(real, id);
}

bool TargetOnScannedDrive(const DriveRegistry& drives, const std::string& folder, char letter) {
  return TargetRefusalOf(drives, folder, letter) != TargetRefusal::kNone;
}

bool TargetDriveCheck::OnScannedDrive(const std::string& folder, char letter) const {
  return Why(folder, letter) != TargetRefusal::kNone;
}

TargetRefusal TargetDriveCheck::Why(const std::string& folder, char letter) const {
  if (replacement_)
    return replacement_(folder, letter) ? TargetRefusal::kScannedDevice : TargetRefusal::kNone;
  return TargetRefusalOf(drives_, folder, letter);
}

}  // namespace tvo
