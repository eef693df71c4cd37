// The mounted view under load, for bench/mount_bench.sh (not a test):
//
//   mount_bench tree DIR [FILES FOLDERS]   mounts FILES files (200,000) in FOLDERS
//                                          folders (10,000; 100 at the top, the rest
//                                          below them) and serves until unmounted
//   mount_bench big DIR MIB [COPY]         mounts big.bin of MIB MiB, whose reader
//                                          copies from memory; COPY gets the same bytes
//   mount_bench drop FILE                  drops FILE's pages from the page cache
//
// It prints how long the view took to fill and the memory it holds, then
// "mounted" once the mount stands.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

int Serve(FindsView& view, const std::string& dir) {
  MountOptions options;
  options.sourceName = "mount_bench";
  options.onMounted = [] {
    std::printf("mounted\n");
    std::fflush(stdout);
  };
  const MountResult r = RunMount(view, dir, options);
  if (r.status != MountStatus::kUnmounted) {
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return 1;
  }
  return 0;
}

int Tree(const std::string& dir, long files, long folders) {
  const auto start = std::chrono::steady_clock::now();
  const FileTime when{1614834367, 0, 1};
  const NodeTimes times{when, when, when};
  FindsView view;
  const long top = std::min(100L, folders);
  std::vector<NodeId> leaves;
  char name[64];
  for (long t = 0; t < top; ++t) {
    std::snprintf(name, sizeof name, "folder%03ld", t);
    leaves.push_back(view.AddFolder(kRootNode, name, times));
  }
  for (long f = top; f < folders; ++f) {
    std::snprintf(name, sizeof name, "sub%05ld", f);
    leaves.push_back(view.AddFolder(leaves[f % top], name, times));
  }
  for (long i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "IMG_%06ld.JPG", i);
    view.AddFile(leaves[i % leaves.size()], name, 1 + i % 4096, times,
                 std::make_shared<TreeContent>(static_cast<uint32_t>(i)), i % 3 ? "" : "一般");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("view of %zu nodes filled in %.3f s, %ld KiB resident\n", view.NodeCount(), seconds,
              ResidentKiB());
  std::fflush(stdout);
  return Serve(view, dir);
}

int Big(const std::string& dir, long mib, const char* copy) {
  std::vector<uint8_t> bytes(static_cast<size_t>(mib) << 20);
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes.data() + i, &x, 8);
  }
  if (copy) {
    const int fd = open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::perror(copy);
      return 1;
    }
    close(fd);
  }
  FindsView view;
  view.AddFile(kRootNode, "big.bin", bytes.size(), {}, std::make_shared<MemoryReader>(bytes));
  return Serve(view, dir);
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
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tree" && argc >= 3)
    return Tree(argv[2], argc > 3 ? std::atol(argv[3]) : 200000,
                argc > 4 ? std::atol(argv[4]) : 10000);
  if (mode == "big" && argc >= 4)
    return Big(argv[2], std::atol(argv[3]), argc > 4 ? argv[4] : nullptr);
  if (mode == "drop" && argc == 3) return Drop(argv[2]);
  std::fprintf(stderr,
               "usage: mount_bench tree DIR [FILES FOLDERS] | big DIR MIB [COPY] | drop FILE\n");
  return 2;
}
