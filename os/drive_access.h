// Reading a drive that this user may not open: a read-only descriptor of its node
// that udisks2 handed out, held for the time of a scan. While a hold lives, every
// OpenDrive of the registry it was acquired through, of a drive on that node, reads
// through it, so that one password prompt
// covers the analysis, both scans and the recoveries of the scan.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "os/drives.h"
#include "os/udisks_client.h"

namespace tvo {

class DriveAccess {
 public:
  DriveAccess(std::string node, int fd);
  ~DriveAccess();
  DriveAccess(const DriveAccess&) = delete;
  DriveAccess& operator=(const DriveAccess&) = delete;
  const std::string& Node() const { return node_; }
  int Descriptor() const { return fd_; }

 private:
  std::string node_;
  int fd_;
};

struct DriveAccessResult {
  std::shared_ptr<DriveAccess> hold;  // set when udisks2 opened the node (or a hold lives)
  bool askedUdisks = false;           // opening was refused and udisks2 was asked
  UdisksStatus status = UdisksStatus::kFailed;  // its answer, when asked
  std::string detail;
};

// Makes sure the drive can be read. Nothing is held when the node opens directly
// (or fails for another reason than rights, or the caller is root: then OpenDrive
// reports it). When opening fails with EACCES or EPERM and the caller is not root,
// udisks2 is asked (see OpenThroughUdisks; whileWaiting as there) and the
// descriptor it gives is held: it must be read-only and the node's own file.
// A hold that lives already for the node is given again without asking. The hold
// is kept in drives (see DriveRegistry::HeldDriveAccess) while it lives.
DriveAccessResult AcquireDriveAccess(DriveRegistry& drives, char letter,
                                     const std::function<void()>& whileWaiting = {});

}  // namespace tvo
