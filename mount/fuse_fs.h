// The read-only file system over a FindsView, through the low-level API of
// libfuse 3: its table of operations and the state they share. RunMount
// (mount/run_mount.h) mounts it.
//
// Folders are shown with mode 0755, files 0644 (what recovery gives the files it
// writes), owned by the user who mounts; every request that would change
// anything is answered EROFS. A node's condition is its extended attribute
// user.trovanto.condition. A time the volume does not hold is shown as the time
// the file system was made (the mount's time), since stat has no "unknown".
//
// Creation time: the kernel asks for a birth time (statx STATX_BTIME) with its
// FUSE_STATX request, from protocol 7.39 on, and only of a daemon that answered
// INIT with that minor version or later. libfuse 3.14 (Debian 12) speaks 7.38:
// it has no statx operation, and the attributes of getattr and of a lookup
// (struct fuse_attr) have no field for it. So no route exists here, and statx
// reports no birth time; the view keeps the creation time for whoever can use it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "mount/finds_view.h"

struct fuse_session;
struct fuse_lowlevel_ops;

namespace tvo {

inline constexpr char kConditionAttribute[] = "user.trovanto.condition";

struct FuseFsSettings {
  // How long the kernel may keep attributes and names before it asks again;
  // changes are invalidated at once anyway.
  double attributeTimeout = 60.0;
  double entryTimeout = 60.0;
  // st_blksize: the I/O size that programs like cp take for their buffers. A
  // read of 1 MiB reaches the file system as one request of 1 MiB (the largest
  // libfuse takes), where 128 KiB reads come as requests of 256 KiB: a quarter of
  // the round trips.
  uint32_t blockSize = 1024 * 1024;
};

class FuseFs final : public FindsViewListener {
 public:
  explicit FuseFs(FindsView& view, const FuseFsSettings& settings = {});
  ~FuseFs() override;
  FuseFs(const FuseFs&) = delete;
  FuseFs& operator=(const FuseFs&) = delete;

  // The operations, whose userdata is a FuseFs.
  static const fuse_lowlevel_ops& Operations();

  // From StartNotifying on, every change of the view reaches the kernel (a folder
  // that gained nodes, an in-memory file that was replaced) through the
  // session's invalidation notices, sent from a thread of their own; changes are
  // gathered while a notice is under way. StopNotifying (also in the destructor)
  // ends it; call it before the session is destroyed.
  void StartNotifying(fuse_session* session);
  void StopNotifying();

  FindsView& view() { return view_; }
  const FuseFsSettings& settings() const { return settings_; }
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }
  const FileTime& fallbackTime() const { return fallbackTime_; }

  // Whether the kernel opens folders without asking (told at INIT).
  void SetKernelOpensFolders(bool opens) { kernelOpensFolders_ = opens; }
  bool KernelOpensFolders() const { return kernelOpensFolders_; }

  // FindsViewListener
  void FolderChanged(NodeId folder) override;
  void ContentChanged(NodeId file) override;

 private:
  void NotifyLoop();

  FindsView& view_;
  const FuseFsSettings settings_;
  const uid_t owner_;
  const gid_t group_;
  const FileTime fallbackTime_;

  std::atomic<bool> kernelOpensFolders_{false};
  std::mutex notifyMutex_;
  std::condition_variable notifyWake_;
  fuse_session* session_ = nullptr;
  bool stopNotifying_ = false;
  std::unordered_set<NodeId> pending_;  // nodes whose kernel caches are stale
  std::thread notifier_;
};

}  // namespace tvo
