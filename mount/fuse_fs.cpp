#include "mount/fuse_fs.h"

#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tvo {
namespace {

FileTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTime{ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec), 1};
}

FuseFs& Fs(fuse_req_t req) { return *static_cast<FuseFs*>(fuse_req_userdata(req)); }

timespec TimespecOf(const FileTime& t, const FileTime& fallback) {
  const FileTime& shown = t.known ? t : fallback;
  return timespec{static_cast<time_t>(shown.seconds), static_cast<long>(shown.nanoseconds)};
}

struct stat StatOf(const FuseFs& fs, const NodeAttributes& a) {
  struct stat st {};
  st.st_ino = a.id;
  if (a.kind == NodeKind::kFolder) {
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2 + a.subfolders;
  } else {
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = static_cast<off_t>(a.size);
    st.st_blocks = static_cast<blkcnt_t>((a.size + 511) / 512);
  }
  st.st_uid = fs.owner();
  st.st_gid = fs.group();
  st.st_blksize = fs.settings().blockSize;
  st.st_mtim = TimespecOf(a.times.modified, fs.fallbackTime());
  st.st_atim = TimespecOf(a.times.accessed, fs.fallbackTime());
  // Nothing records when a find's status last changed; its modified time stands in.
  st.st_ctim = st.st_mtim;
  return st;
}

fuse_entry_param EntryOf(const FuseFs& fs, const NodeAttributes& a) {
  fuse_entry_param e{};
  e.ino = a.id;
  // Ids are never reused, so one generation serves the whole life of the mount.
  e.generation = 1;
  e.attr = StatOf(fs, a);
  e.attr_timeout = fs.settings().attributeTimeout;
  e.entry_timeout = fs.settings().entryTimeout;
  return e;
}

// What an open file reads: the content as it was at open.
struct OpenFile {
  std::shared_ptr<FileContent> content;
  uint64_t size = 0;
};

OpenFile* OpenFileOf(const fuse_file_info* fi) { return reinterpret_cast<OpenFile*>(fi->fh); }

// Replies with the error of a node that is not there, or of the wrong kind.
void ReplyKindError(fuse_req_t req, NodeId node, NodeKind wanted) {
  const std::optional<NodeAttributes> a = Fs(req).view().Attributes(node);
  if (!a) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_reply_err(req, a->kind == wanted ? EIO : wanted == NodeKind::kFolder ? ENOTDIR : EISDIR);
}

void Init(void* userdata, fuse_conn_info* conn) {
  static_cast<FuseFs*>(userdata)->SetKernelOpensFolders(
      (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0);
  // Nothing is ever written. Listings come with their attributes (readdirplus),
  // so that a walk that looks at every entry (du, ls -l, cp -a, a file manager)
  // needs no lookup per entry. Listing files without their attributes makes a
  // bare `find` over 200,000 files about a third faster, and `du` over them six
  // times slower.
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
  if (conn->capable & FUSE_CAP_READDIRPLUS_AUTO) conn->want |= FUSE_CAP_READDIRPLUS_AUTO;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  FuseFs& fs = Fs(req);
  const NodeId id = fs.view().Lookup(parent, name);
  const std::optional<NodeAttributes> a = id == kNoNode ? std::nullopt : fs.view().Attributes(id);
  if (!a) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const fuse_entry_param e = EntryOf(fs, *a);
  fuse_reply_entry(req, &e);
}

// Nodes live as long as the view: nothing to drop when the kernel forgets one.
void Forget(fuse_req_t req, fuse_ino_t /*ino*/, uint64_t /*nlookup*/) { fuse_reply_none(req); }

void ForgetMulti(fuse_req_t req, size_t /*count*/, fuse_forget_data* /*forgets*/) {
  fuse_reply_none(req);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* /*fi*/) {
  FuseFs& fs = Fs(req);
  const std::optional<NodeAttributes> a = fs.view().Attributes(ino);
  if (!a) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = StatOf(fs, *a);
  fuse_reply_attr(req, &st, fs.settings().attributeTimeout);
}

void OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  // A kernel that opens folders by itself does so from now on, with their
  // listings cached as below, and sends neither opendir nor releasedir: two
  // round trips fewer for every folder that a program walks through.
  if (Fs(req).KernelOpensFolders()) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  const std::optional<NodeAttributes> a = Fs(req).view().Attributes(ino);
  if (!a || a->kind != NodeKind::kFolder) {
    fuse_reply_err(req, !a ? ENOENT : ENOTDIR);
    return;
  }
  // The kernel may keep a listing between opens: a folder that gains nodes has
  // its cache invalidated (FuseFs::FolderChanged).
  fi->cache_readdir = 1;
  fi->keep_cache = 1;
  fuse_reply_open(req, fi);
}

// The listing of a folder from offset off: 0 is ".", 1 is "..", 2 + i the i-th
// child; a child keeps its index as nodes are added, so offsets stay valid.
void ReadFolder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, bool plus) {
  FuseFs& fs = Fs(req);
  const FindsView& view = fs.view();
  if (off < 0) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  // The kernel asks for large listings (128 KiB and more): one buffer per worker
  // thread, grown to that once, not cleared.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local size_t capacity = 0;
  if (capacity < size) {
    buffer.reset(new char[size]);
    capacity = size;
  }
  size_t used = 0;
  auto add = [&](const char* name, const NodeAttributes& a, off_t next) {
    size_t need = 0;
    if (plus) {
      const fuse_entry_param e = EntryOf(fs, a);
      need = fuse_add_direntry_plus(req, buffer.get() + used, size - used, name, &e, next);
    } else {
      const struct stat st = StatOf(fs, a);
      need = fuse_add_direntry(req, buffer.get() + used, size - used, name, &st, next);
    }
    if (need > size - used) return false;
    used += need;
    return true;
  };

  const std::optional<NodeAttributes> self = view.Attributes(ino);
  if (!self || self->kind != NodeKind::kFolder) {
    fuse_reply_err(req, !self ? ENOENT : ENOTDIR);
    return;
  }
  bool room = true;
  if (off == 0) room = add(".", *self, 1);
  if (room && off <= 1) {
    const std::optional<NodeAttributes> parent = view.Attributes(view.ParentOf(ino));
    room = add("..", parent ? *parent : *self, 2);
  }
  if (room) {
    size_t index = off <= 2 ? 0 : static_cast<size_t>(off - 2);
    view.VisitChildren(ino, index, [&](const ChildEntry& child) {
      ++index;
      return add(child.name.data(), child.attributes, static_cast<off_t>(2 + index));
    });
  }
  fuse_reply_buf(req, buffer.get(), used);
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* /*fi*/) {
  ReadFolder(req, ino, size, off, false);
}

void ReadDirPlus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* /*fi*/) {
  ReadFolder(req, ino, size, off, true);
}

void ReleaseDir(fuse_req_t req, fuse_ino_t /*ino*/, fuse_file_info* /*fi*/) {
  fuse_reply_err(req, 0);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) {
    fuse_reply_err(req, EROFS);
    return;
  }
  std::optional<OpenedContent> opened = Fs(req).view().Open(ino);
  if (!opened) {
    ReplyKindError(req, ino, NodeKind::kFile);
    return;
  }
  auto* file = new OpenFile{std::move(opened->content), opened->size};
  fi->fh = reinterpret_cast<uint64_t>(file);
  // A file whose bytes never change keeps its pages in the kernel's cache from
  // one open to the next. An in-memory file that can be replaced is read past
  // the cache, so that each open file reads only the bytes it opened.
  if (opened->replaceable)
    fi->direct_io = 1;
  else
    fi->keep_cache = 1;
  fi->noflush = 1;
  if (fuse_reply_open(req, fi) != 0) delete file;  // the open was interrupted
}

// Reads exactly the bytes asked for (up to the end of the file), through one
// buffer per worker thread as large as the largest request: nothing else of the
// file is held. A read that fails, or content that ends before the file's size,
// is EIO for this request.
void Read(fuse_req_t req, fuse_ino_t /*ino*/, size_t size, off_t off, fuse_file_info* fi) {
  const OpenFile& file = *OpenFileOf(fi);
  if (off < 0) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  const uint64_t offset = static_cast<uint64_t>(off);
  if (offset >= file.size || size == 0) {
    fuse_reply_buf(req, nullptr, 0);
    return;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, file.size - offset));
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local size_t capacity = 0;
  if (capacity < want) {
    buffer.reset(new uint8_t[want]);
    capacity = want;
  }
  size_t got = 0;
  while (got < want) {
    const ContentRead r =
        file.content->ReadAt(offset + got, std::span<uint8_t>(buffer.get() + got, want - got));
    if (r.failed || r.bytes == 0 || r.bytes > want - got) {
      fuse_reply_err(req, EIO);
      return;
    }
    got += r.bytes;
  }
  fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.get()), want);
}

void Release(fuse_req_t req, fuse_ino_t /*ino*/, fuse_file_info* fi) {
  delete OpenFileOf(fi);
  fuse_reply_err(req, 0);
}

void StatFs(fuse_req_t req, fuse_ino_t /*ino*/) {
  const FindsView& view = Fs(req).view();
  struct statvfs st {};
  st.f_bsize = 4096;
  st.f_frsize = 4096;
  st.f_blocks = (view.TotalFileBytes() + 4095) / 4096;
  st.f_files = view.NodeCount();
  st.f_namemax = kMaxNameBytes;
  fuse_reply_statfs(req, &st);
}

void GetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
  const FindsView& view = Fs(req).view();
  if (!view.Attributes(ino)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const std::string value =
      std::strcmp(name, kConditionAttribute) == 0 ? view.ConditionOf(ino) : std::string();
  if (value.empty())
    fuse_reply_err(req, ENODATA);
  else if (size == 0)
    fuse_reply_xattr(req, value.size());
  else if (size < value.size())
    fuse_reply_err(req, ERANGE);
  else
    fuse_reply_buf(req, value.data(), value.size());
}

void ListXattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
  const FindsView& view = Fs(req).view();
  if (!view.Attributes(ino)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  // The list is the names, each ending in NUL.
  const size_t length = view.ConditionOf(ino).empty() ? 0 : sizeof kConditionAttribute;
  if (size == 0)
    fuse_reply_xattr(req, length);
  else if (size < length)
    fuse_reply_err(req, ERANGE);
  else
    fuse_reply_buf(req, kConditionAttribute, length);
}

// Every request that would change the file system. The mount is read-only, so
// the kernel refuses most of them itself; these answer the rest.
void RefuseSetAttr(fuse_req_t req, fuse_ino_t, struct stat*, int, fuse_file_info*) {
  fuse_reply_err(req, EROFS);
}
void RefuseMknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) {
  fuse_reply_err(req, EROFS);
}
void RefuseMkdir(fuse_req_t req, fuse_ino_t, const char*, mode_t) { fuse_reply_err(req, EROFS); }
void RefuseRemove(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, EROFS); }
void RefuseSymlink(fuse_req_t req, const char*, fuse_ino_t, const char*) {
  fuse_reply_err(req, EROFS);
}
void RefuseRename(fuse_req_t req, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned) {
  fuse_reply_err(req, EROFS);
}
void RefuseLink(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fuse_reply_err(req, EROFS); }
void RefuseWrite(fuse_req_t req, fuse_ino_t, const char*, size_t, off_t, fuse_file_info*) {
  fuse_reply_err(req, EROFS);
}
void RefuseWriteBuf(fuse_req_t req, fuse_ino_t, fuse_bufvec*, off_t, fuse_file_info*) {
  fuse_reply_err(req, EROFS);
}
void RefuseSetXattr(fuse_req_t req, fuse_ino_t, const char*, const char*, size_t, int) {
  fuse_reply_err(req, EROFS);
}
void RefuseCreate(fuse_req_t req, fuse_ino_t, const char*, mode_t, fuse_file_info*) {
  fuse_reply_err(req, EROFS);
}
void RefuseFallocate(fuse_req_t req, fuse_ino_t, int, off_t, off_t, fuse_file_info*) {
  fuse_reply_err(req, EROFS);
}

fuse_lowlevel_ops MakeOperations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.forget = Forget;
  ops.forget_multi = ForgetMulti;
  ops.getattr = GetAttr;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.readdirplus = ReadDirPlus;
  ops.releasedir = ReleaseDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.statfs = StatFs;
  ops.getxattr = GetXattr;
  ops.listxattr = ListXattr;
  ops.setattr = RefuseSetAttr;
  ops.mknod = RefuseMknod;
  ops.mkdir = RefuseMkdir;
  ops.unlink = RefuseRemove;
  ops.rmdir = RefuseRemove;
  ops.removexattr = RefuseRemove;
  ops.symlink = RefuseSymlink;
  ops.rename = RefuseRename;
  ops.link = RefuseLink;
  ops.write = RefuseWrite;
  ops.write_buf = RefuseWriteBuf;
  ops.setxattr = RefuseSetXattr;
  ops.create = RefuseCreate;
  ops.fallocate = RefuseFallocate;
  return ops;
}

}  // namespace

FuseFs::FuseFs(FindsView& view, const FuseFsSettings& settings)
    : view_(view), settings_(settings), owner_(getuid()), group_(getgid()), fallbackTime_(Now()) {}

FuseFs::~FuseFs() { StopNotifying(); }

const fuse_lowlevel_ops& FuseFs::Operations() {
  static const fuse_lowlevel_ops ops = MakeOperations();
  return ops;
}

void FuseFs::StartNotifying(fuse_session* session) {
  StopNotifying();
  {
    std::lock_guard lock(notifyMutex_);
    session_ = session;
    stopNotifying_ = false;
    pending_.clear();
  }
  // The notices go out from a thread that takes no signals: those are for the
  // thread that runs the mount.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  notifier_ = std::thread([this] { NotifyLoop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  view_.SetListener(this);
}

void FuseFs::StopNotifying() {
  view_.SetListener(nullptr);
  {
    std::lock_guard lock(notifyMutex_);
    stopNotifying_ = true;
  }
  notifyWake_.notify_all();
  if (notifier_.joinable()) notifier_.join();
  std::lock_guard lock(notifyMutex_);
  session_ = nullptr;
  pending_.clear();
}

void FuseFs::FolderChanged(NodeId folder) {
  {
    std::lock_guard lock(notifyMutex_);
    if (!session_) return;
    pending_.insert(folder);
  }
  notifyWake_.notify_one();
}

void FuseFs::ContentChanged(NodeId file) { FolderChanged(file); }

void FuseFs::NotifyLoop() {
  std::unique_lock lock(notifyMutex_);
  for (;;) {
    notifyWake_.wait(lock, [this] { return stopNotifying_ || !pending_.empty(); });
    if (stopNotifying_) return;
    std::unordered_set<NodeId> batch;
    batch.swap(pending_);
    fuse_session* session = session_;
    lock.unlock();
    // A node the kernel has not looked up gives ENOENT: it has nothing to drop.
    // Offset 0 and length 0 drop the attributes and every cached page: a
    // folder's listing, an in-memory file's bytes.
    for (NodeId id : batch) fuse_lowlevel_notify_inval_inode(session, id, 0, 0);
    lock.lock();
  }
}

}  // namespace tvo
