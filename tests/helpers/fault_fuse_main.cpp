// A FUSE file system for tests that serves one read-only file, the bytes of an image,
// and fails chosen byte ranges of it with EIO, as a disk with bad sectors does.
//
//   tvo_fault_fuse IMAGE MOUNTPOINT NAME [--fail OFFSET:LENGTH]... [--size BYTES]
//
// The mount holds NAME (the image's bytes, read-only) and "control" (write-only):
// a line "fail OFFSET LENGTH" written there adds a failing range, "size BYTES" makes
// NAME that long from now on (shorter: a source that shrinks; its bytes past the
// image's end read as zeros), "heal" drops every failing range. Every read goes to
// this process (no page cache), so a range fails on every read that touches it.
// Runs in the foreground until it is unmounted; tests/support/fault_fuse.h starts it.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct State {
  int image = -1;
  uint64_t imageSize = 0;
  uint64_t size = 0;
  std::string name;
  std::vector<std::pair<uint64_t, uint64_t>> failing;  // [offset, offset + length)
  std::mutex mutex;
};

State g;

bool ParseRange(const char* text, uint64_t* off, uint64_t* len) {
  char* end = nullptr;
  *off = std::strtoull(text, &end, 0);
  if (!end || (*end != ':' && *end != ' ')) return false;
  *len = std::strtoull(end + 1, &end, 0);
  return end && (*end == '\0' || *end == '\n');
}

bool Touches(uint64_t off, uint64_t len) {
  for (const auto& [start, n] : g.failing)
    if (off < start + n && start < off + len) return true;
  return false;
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
  // Sizes and reads straight from here, never from the kernel's caches.
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  std::lock_guard lock(g.mutex);
  if (path[0] == '/' && g.name == path + 1) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(g.size);
    return 0;
  }
  if (std::strcmp(path, "/control") == 0) {
    st->st_mode = S_IFREG | 0200;
    st->st_nlink = 1;
    return 0;
  }
  return -ENOENT;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, g.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "control", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const int mode = fi->flags & O_ACCMODE;
  if (std::strcmp(path, "/control") == 0) return mode == O_WRONLY ? 0 : -EACCES;
  if (path[0] != '/' || g.name != path + 1) return -ENOENT;
  if (mode != O_RDONLY) return -EROFS;
  fi->direct_io = 1;
  return 0;
}

int Read(const char* path, char* buf, size_t len, off_t offset, fuse_file_info*) {
  if (path[0] != '/' || g.name != path + 1 || offset < 0) return -ENOENT;
  std::lock_guard lock(g.mutex);
  const auto off = static_cast<uint64_t>(offset);
  if (off >= g.size) return 0;
  len = static_cast<size_t>(std::min<uint64_t>(len, g.size - off));
  if (Touches(off, len)) return -EIO;
  size_t done = 0;
  while (done < len && off + done < g.imageSize) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(len - done, g.imageSize - off - done));
    const ssize_t n = ::pread(g.image, buf + done, want, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -EIO;
    done += static_cast<size_t>(n);
  }
  std::memset(buf + done, 0, len - done);
  return static_cast<int>(len);
}

int Write(const char* path, const char* buf, size_t len, off_t, fuse_file_info*) {
  if (std::strcmp(path, "/control") != 0) return -EROFS;
  const std::string line(buf, len);
  std::lock_guard lock(g.mutex);
  uint64_t a = 0, b = 0;
  if (line.rfind("fail ", 0) == 0 && ParseRange(line.c_str() + 5, &a, &b)) {
    g.failing.emplace_back(a, b);
  } else if (line.rfind("size ", 0) == 0) {
    g.size = std::strtoull(line.c_str() + 5, nullptr, 0);
  } else if (line.rfind("heal", 0) == 0) {
    g.failing.clear();
  } else {
    return -EINVAL;
  }
  return static_cast<int>(len);
}

int Truncate(const char* path, off_t, fuse_file_info*) {
  return std::strcmp(path, "/control") == 0 ? 0 : -EROFS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s IMAGE MOUNTPOINT NAME [--fail OFFSET:LENGTH]... [--size BYTES]\n",
                 argv[0]);
    return 2;
  }
  g.image = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (g.image < 0 || ::fstat(g.image, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  g.imageSize = g.size = static_cast<uint64_t>(st.st_size);
  g.name = argv[3];
  if (g.name.empty() || g.name.find('/') != std::string::npos || g.name == "control") {
    std::fprintf(stderr, "%s: bad file name\n", argv[0]);
    return 2;
  }
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    uint64_t off = 0, len = 0;
    if (a == "--fail" && i + 1 < argc && ParseRange(argv[i + 1], &off, &len)) {
      g.failing.emplace_back(off, len);
      ++i;
    } else if (a == "--size" && i + 1 < argc) {
      g.size = std::strtoull(argv[++i], nullptr, 0);
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  // Foreground, one thread: the reads are served in order.
  std::vector<char*> args = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[2]};
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
