// Mounting a FindsView read-only at a folder and serving it until it is
// unmounted.
//
//   MountOptions options;
//   options.sourceName = "/dev/sdb1";
//   options.onMounted = [&] { StartLostFolderScan(view); };
//   MountResult r = RunMount(view, "/mnt/finds", options);
//   if (r.status == MountStatus::kUnmounted || r.status == MountStatus::kDetached) return 0;
//   PrintError(r.message);
//
// As root the folder is mounted directly; any other user mounts through
// fusermount3, as libfuse does by itself. The mount stays until
// `fusermount3 -u DIR` (or umount) or until the process gets SIGINT, SIGTERM or
// SIGHUP, which unmount it (lazily: a program that still has a file open there
// reads it to the end); RunMount then returns kUnmounted.
//
// With keepRunning the process forks once the mount stands: the caller's process
// gets kDetached at once and may end (its shell returns), while the new process,
// in a session of its own, with its standard streams on /dev/null and its
// working folder "/", serves the mount and gets kUnmounted at its end. Threads do
// not survive a fork: whatever adds to the view while it is mounted (the
// lost-folder scan, carving) is started from onMounted, which runs in the
// process that serves.
#pragma once

#include <functional>
#include <string>

#include "mount/finds_view.h"
#include "mount/fuse_fs.h"

namespace tvo {

enum class MountStatus {
  kUnmounted,       // served until unmounted, then ended cleanly
  kDetached,        // keepRunning: the mount is served by a process in the background
  kNoFolder,        // the folder does not exist
  kNotAFolder,      // it is something else
  kFolderNotEmpty,  // it holds something
  kNoFuseDevice,    // /dev/fuse is missing or cannot be opened
  kMountFailed,     // libfuse or fusermount3 could not mount it
  kDetachFailed,    // the background process could not be started (nothing stays mounted)
  kServeFailed,     // the session ended with an error (the folder is unmounted)
};

struct MountResult {
  MountStatus status = MountStatus::kUnmounted;
  std::string message;  // for the user; empty when unmounted or detached
};

struct MountOptions {
  bool keepRunning = false;
  // The source shown in the mount table (mount, df); "trovanto" when empty.
  std::string sourceName;
  // Other users may use the mount too (for a non-root user this needs
  // user_allow_other in /etc/fuse.conf).
  bool allowOther = false;
  // Prints every request (libfuse's -d), for debugging.
  bool debug = false;
  FuseFsSettings settings;
  // Runs once the mount stands, in the process that serves it, before the first
  // request is served (which waits until it returns).
  std::function<void()> onMounted;
  // The device whose absence is told as kNoFuseDevice; tests point it elsewhere.
  std::string fuseDevice = "/dev/fuse";
};

MountResult RunMount(FindsView& view, const std::string& dir, const MountOptions& options = {});

// The mount options passed to libfuse: read-only, permissions checked by the
// kernel, the source and the type named. The source is escaped, so that no
// character of it can add an option of its own.
std::string MountOptionText(const MountOptions& options);

}  // namespace tvo
