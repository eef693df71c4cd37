// The mounted view under load, for bench/mount_bench.sh (not a test):
//
//   mount_bench tree DIR [--detach]   mounts 200,000 files in 10,000 folders (100 at
//                                     the top, the rest below them) and serves until
//                                     unmounted; --detach returns once mounted, the
//                                     mount served in the background
//   mount_bench write-tree DIR        the same folders and names as real files, empty
//   mount_bench big DIR MIB COPY [--detach]
//                                     mounts big.bin of MIB MiB, whose reader copies
//                                     from memory, after writing the same bytes to COPY
//   mount_bench drop FILE             drops FILE's pages from the page cache
//
// tree prints how long the view took to fill and the memory it holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mount/run_mount.h"

namespace {

using namespace tvo;

// Bytes that a file of the tree holds: generated, a few KiB at most.
class TreeContent final : public FileContent {
 public:
  explicit TreeContent(uint32_t seed) : seed_(seed) {}
  ContentRead ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed_ + offset + i);
    return {out.size(), false};
  }

 private:
  const uint32_t seed_;
};

// The reader of the big file: a copy out of memory, as fast as a reader can be.
class MemoryReader final : public FileContent {
 public:
  explicit MemoryReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  ContentRead ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    if (offset >= bytes_.size()) return {};
    const size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return {n, false};
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int Serve(FindsView& view, const std::string& dir, bool detach) {
  MountOptions options;
  options.sourceName = "mount_bench";
  options.keepRunning = detach;
  const MountResult r = RunMount(view, dir, options);
  if (r.status != MountStatus::kUnmounted && r.status != MountStatus::kDetached) {
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return 1;
  }
  return 0;
}

constexpr long kTreeFiles = 200000;
constexpr long kTreeFolders = 10000;
constexpr long kTopFolders = 100;

// The tree's layout, the same for the view and for real files: folder(parent
// index or -1, name) for each folder in order, then file(folder index, name, i).
void LayOutTree(const std::function<void(long, const char*)>& folder,
                const std::function<void(long, const char*, long)>& file) {
  char name[64];
  for (long f = 0; f < kTreeFolders; ++f) {
    if (f < kTopFolders)
      std::snprintf(name, sizeof name, "folder%03ld", f);
    else
      std::snprintf(name, sizeof name, "sub%05ld", f);
    folder(f < kTopFolders ? -1 : f % kTopFolders, name);
  }
  for (long i = 0; i < kTreeFiles; ++i) {
    std::snprintf(name, sizeof name, "IMG_%06ld.JPG", i);
    file(i % kTreeFolders, name, i);
  }
}

int Tree(const std::string& dir, bool detach) {
  const auto start = std::chrono::steady_clock::now();
  const FileTime when{1614834367, 0, 1};
  const NodeTimes times{when, when, when};
  FindsView view;
  std::vector<NodeId> folders;
  LayOutTree(
      [&](long parent, const char* name) {
        folders.push_back(view.AddFolder(parent < 0 ? kRootNode : folders[parent], name, times));
      },
      [&](long folder, const char* name, long i) {
        view.AddFile(folders[folder], name, 1 + i % 4096, times,
                     std::make_shared<TreeContent>(static_cast<uint32_t>(i)), i % 3 ? "" : "一般");
      });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("view of %zu nodes filled in %.3f s, %ld KiB resident\n", view.NodeCount(), seconds,
              ResidentKiB());
  std::fflush(stdout);
  return Serve(view, dir, detach);
}

int WriteTree(const std::string& dir) {
  std::vector<std::string> folders;
  bool ok = true;
  LayOutTree(
      [&](long parent, const char* name) {
        folders.push_back((parent < 0 ? dir : folders[parent]) + "/" + name);
        ok = ok && mkdir(folders.back().c_str(), 0755) == 0;
      },
      [&](long folder, const char* name, long) {
        const int fd = open((folders[folder] + "/" + name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ok = ok && fd >= 0;
        if (fd >= 0) close(fd);
      });
  if (!ok) std::perror(dir.c_str());
  return ok ? 0 : 1;
}

int Big(const std::string& dir, long mib, const char* copy, bool detach) {
  if (mib <= 0) return 2;
  std::vector<uint8_t> bytes(static_cast<size_t>(mib) << 20);
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes.data() + i, &x, 8);
  }
  const int fd = open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  size_t written = 0;
  while (fd >= 0 && written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (fd < 0 || written < bytes.size()) {
    std::perror(copy);
    return 1;
  }
  close(fd);
  FindsView view;
  view.AddFile(kRootNode, "big.bin", bytes.size(), {}, std::make_shared<MemoryReader>(bytes));
  return Serve(view, dir, detach);
}

int Drop(const char* file) {
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
    std::perror(file);
    return 1;
  }
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A last argument --detach: return once mounted, the mount served in the background.
  const bool detach = argc > 3 && std::string(argv[argc - 1]) == "--detach";
  if (detach) --argc;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tree" && argc == 3) return Tree(argv[2], detach);
  if (mode == "write-tree" && argc == 3) return WriteTree(argv[2]);
  if (mode == "big" && argc == 5) return Big(argv[2], std::atol(argv[3]), argv[4], detach);
  if (mode == "drop" && argc == 3) return Drop(argv[2]);
  std::fprintf(stderr,
               "usage: mount_bench tree DIR [--detach] | write-tree DIR | "
               "big DIR MIB COPY [--detach] | drop FILE\n");
  return 2;
}
