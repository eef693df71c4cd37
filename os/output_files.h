// Writing recovered files: only ever new files, created relative to the target
// folder's descriptor, never through a symlink, never over an existing file.
#pragma once

#include <functional>
#include <string>

namespace tvo {

// A name from the disk may be used as one path component only when it holds no
// '/' and is neither "." nor "..", and is not empty.
bool IsSafeComponent(const std::string& name);

// openat(dirfd, name, O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0644).
// Returns the descriptor, or -1 with errno in *err (EEXIST: the name is taken).
int CreateNewFile(int dirfd, const std::string& name, int* err);
// fstatat(dirfd, name, AT_SYMLINK_NOFOLLOW) succeeds: something of that name is there.
bool EntryExists(int dirfd, const std::string& name);
// unlinkat(dirfd, name, 0).
bool RemoveEntry(int dirfd, const std::string& name);
// Opens a folder for use as dirfd (O_RDONLY|O_DIRECTORY|O_CLOEXEC); -1 on failure.
int OpenFolder(const std::string& path);
// mkdirat(dirfd, name, 0755) when missing, then opens it with O_NOFOLLOW|O_DIRECTORY.
// -1 when it cannot be made or entered (for example a symlink stands there).
int MakeAndEnterFolder(int dirfd, const std::string& name);
// Writes all of len bytes; false on a short write.
bool WriteAll(int fd, const void* buf, size_t len);

class DriveRegistry;

// Why a target folder may not take recovered files: it lies on the scanned volume.
enum class TargetRefusal : int {
  kNone = 0,              // it may
  kScannedDevice,         // on the scanned device, a partition of it, or a device stacked on it
  kMountedFromSource,     // on a file system mounted from the scanned node or a file of its image
  kFuseServedFromSource,  // on a FUSE file system whose server reads the scanned node or image
  kFuseSourceUnknown,  // on a FUSE file system whose source cannot be told: it may be the scanned one
};


// Whether the folder (its deepest existing part) lies on the volume of the drive with
// that letter: same device, a loop device over the scanned image, a mount of the
// scanned node or image in /proc/self/mountinfo, a device stacked on it, or a FUSE
// file system whose server (found through /proc: the process holding /dev/fuse that
// names the mount point) names or holds open the scanned node or a file of its
// container; a FUSE mount whose source cannot be told is refused too.
TargetRefusal TargetRefusalOf(const DriveRegistry& drives, const std::string& folder, char letter);
// TargetRefusalOf(...) != TargetRefusal::kNone.
bool TargetOnScannedDrive(const DriveRegistry& drives, const std::string& folder, char letter);

// The check that the recover command and the target dialogs ask: the real one over
// a drive registry, or what a test puts in its place.
class TargetDriveCheck {
 public:
  using Check = std::function<bool(const std::string& folder, char letter)>;
  explicit TargetDriveCheck(const DriveRegistry& drives) : drives_(drives) {}
  bool OnScannedDrive(const std::string& folder, char letter) const;
  // Why it is refused (kScannedDevice where a test's replacement refuses it).
  TargetRefusal Why(const std::string& folder, char letter) const;
  // Tests: answers with check from now on; an empty function restores the real check.
  void Replace(Check check) { replacement_ = std::move(check); }

 private:
  const DriveRegistry& drives_;
  Check replacement_;
};

}  // namespace tvo
