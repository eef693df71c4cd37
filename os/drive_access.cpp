/*
 * Tests whether this user can open the drive's node and asks udisks2 for a descriptor only when
 * rights are what stopped it. A live hold is looked up first, so a second call for the same node
 * needs no new prompt. The result's shared pointer owns a new hold, and its descriptor closes with
 * the last owner.
 */
#include "os/drive_access.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/drives.h"

namespace tvo {

namespace {

// The descriptor is the node's own file: the device the drive letter stands for
// (or, for an image file, that very file), not some other one.
bool IsFileOfNode(int fd, const std::string& node) {
  struct stat have {
  }, want{};
  if (::fstat(fd, &have) != 0 || ::stat(node.c_str(), &want) != 0) return false;
  // Block devices are compared by device number, since two different nodes with different inodes
  // can stand for the same device.
  if (S_ISBLK(want.st_mode)) return S_ISBLK(have.st_mode) && have.st_rdev == want.st_rdev;
  return S_ISREG(want.st_mode) && S_ISREG(have.st_mode) && have.st_dev == want.st_dev &&
         have.st_ino == want.st_ino;
}

}  // namespace

DriveAccess::DriveAccess(std::string node, int fd) : node_(std::move(node)), fd_(fd) {}
DriveAccess::~DriveAccess() { ::close(fd_); }

DriveAccessResult AcquireDriveAccess(DriveRegistry& drives, char letter,
                                     const std::function<void()>& whileWaiting) {
  DriveAccessResult result;
  const std::optional<DriveRecord> d = drives.FindDrive(letter);
  if (!d || d->memory || d->openErrno) return result;
  if ((result.hold = drives.HeldDriveAccess(d->node))) return result;

  const int fd = ::open(d->node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return result;
  }
  if ((errno != EACCES && errno != EPERM) || ::geteuid() == 0) return result;

  result.askedUdisks = true;
  UdisksOpenResult answer = OpenThroughUdisks(d->node, whileWaiting);
  result.status = answer.status;
  result.detail = std::move(answer.detail);
  if (answer.status != UdisksStatus::kOpened) return result;
  if (!IsFileOfNode(answer.fd, d->node)) {
    ::close(answer.fd);
    result.status = UdisksStatus::kFailed;
    result.detail = "the descriptor handed back is not " + d->node;
    return result;
  }
  // The hold owns the descriptor only from here on, which is why the mismatch branch above closes
  // it itself.
  result.hold = std::make_shared<DriveAccess>(d->node, answer.fd);
  drives.KeepDriveAccess(result.hold);
  return result;
}

}  // namespace tvo
