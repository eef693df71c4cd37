#include "platform/sector_source.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace tvo {

namespace {

// A page of a mapped file that the kernel cannot supply raises SIGBUS in the
// thread that touches it. Copies from mappings run under this guard: the signal
// then ends the copy, which reports failure. Any other SIGBUS goes to the handler
// that was there before (by default the process ends, as without the guard).
// volatile: the compiler must not drop or move the stores around the copy, which
// it knows does not read them.
thread_local sigjmp_buf* volatile t_copyGuard = nullptr;
struct sigaction g_previousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* guard = t_copyGuard) {
    t_copyGuard = nullptr;
    siglongjmp(*guard, 1);
  }
  const struct sigaction& before = g_previousBusAction;
  if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_IGN && before.sa_handler != SIG_DFL && before.sa_handler) {
    before.sa_handler(signal);
  } else {
    // Returning re-runs the access, which now ends the process as the default does.
    ::signal(SIGBUS, SIG_DFL);
  }
}

bool InstallBusGuard() {
  static bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SA_NODEFER: the handler leaves by siglongjmp without restoring a signal mask,
    // so the signal must not be blocked while it runs.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
  }();
  return installed;
}

// False when a page of the source could not be read.
bool GuardedCopy(void* to, const uint8_t* from, size_t len) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) return false;
  t_copyGuard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copyGuard = nullptr;
  return true;
}

// Reads up to this size copy from the mapping; larger ones use pread, whose
// read-ahead suits long sequential reads better than page faults do.
constexpr size_t kMappedReadMost = 64 * 1024;
// Image files beyond this are read with pread only.
constexpr uint64_t kMappedFileMost = uint64_t{1} << 42;

class FileSource final : public SectorSource {
 public:
  FileSource(int fd, uint64_t offset, uint64_t size, uint32_t sectorSize, bool regularFile)
      : fd_(fd), offset_(offset), size_(size), sectorSize_(sectorSize), regular_(regularFile) {
    if (regular_) Map();
  }
  ~FileSource() override {
    if (mapping_) ::munmap(mapping_, mappedLength_);
    ::close(fd_);
  }

  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return size_; }
  bool SmallReadsCheap() const override { return mapping_ != nullptr; }
  void WillReadSoon(uint64_t off, size_t len) override {
    if (!mapping_ || off >= size_) return;
    len = static_cast<size_t>(std::min<uint64_t>({len, size_ - off, kMappedReadMost}));
    // A prefetch never faults: a page the kernel has not mapped yet is skipped.
    const auto* p = static_cast<const uint8_t*>(mapping_) + mappedDelta_ + off;
    for (size_t at = 0; at < len; at += 64) __builtin_prefetch(p + at);
  }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    if (mapping_ && len <= kMappedReadMost &&
        GuardedCopy(buf, static_cast<const uint8_t*>(mapping_) + mappedDelta_ + off, len))
      return true;
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::pread(fd_, p + done, len - done, static_cast<off_t>(offset_ + off + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return false;  // the file ended early
      done += static_cast<size_t>(n);
    }
    return true;
  }

  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= size_ || len == 0) return;
    len = std::min(len, size_ - off);
    ::posix_fadvise(fd_, static_cast<off_t>(offset_ + off), static_cast<off_t>(len),
                    POSIX_FADV_WILLNEED);
  }

  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = off;
    *end = size_;
    // Only an image file has holes; a device's SEEK_DATA says "all data" anyway.
    if (!regular_ || off >= size_) return;
    const off_t data = ::lseek(fd_, static_cast<off_t>(offset_ + off), SEEK_DATA);
    // On any error but ENXIO, such as a file system without SEEK_DATA, the whole rest stays marked
    // as data.
    if (data < 0) {
      if (errno == ENXIO) *begin = size_;  // nothing but a hole up to the end
      return;
    }
    // lseek answers in file offsets: with offset_ 1 MiB and size_ 4 MiB, data found at 6 MiB gives
    // b = 5 MiB, past the window, so the rest of the window is a hole.
    const uint64_t b = static_cast<uint64_t>(data) - offset_;
    if (b >= size_) {
      *begin = size_;
      return;
    }
    *begin = std::max(b, off);
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    if (hole > data) *end = std::min(size_, static_cast<uint64_t>(hole) - offset_);
  }

 private:
  // Maps the window from the page at or before its start, PROT_READ only; without a
  // mapping every read goes to pread.
  void Map() {
    if (size_ == 0 || size_ > kMappedFileMost || !InstallBusGuard()) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const uint64_t start = offset_ - offset_ % static_cast<uint64_t>(page);
    mappedDelta_ = offset_ - start;
    mappedLength_ = static_cast<size_t>(size_ + mappedDelta_);
    void* p = ::mmap(nullptr, mappedLength_, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(start));
    if (p != MAP_FAILED) mapping_ = p;
  }

  int fd_;
  uint64_t offset_;
  uint64_t size_;
  uint32_t sectorSize_;
  bool regular_;
  void* mapping_ = nullptr;
  size_t mappedLength_ = 0;
  uint64_t mappedDelta_ = 0;
};

class MemorySource final : public SectorSource {
 public:
  MemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t sectorSize)
      : bytes_(std::move(bytes)), sectorSize_(sectorSize) {}
  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return bytes_->size(); }
  bool SmallReadsCheap() const override { return true; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > bytes_->size() || len > bytes_->size() - off) return false;
    if (len) std::memcpy(buf, bytes_->data() + off, len);
    return true;
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  uint32_t sectorSize_;
};

}  // namespace

std::unique_ptr<SectorSource> OpenFileSource(const std::string& path, uint64_t offset,
                                             uint64_t length, int* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return nullptr;
  }
  return OpenDescriptorSource(fd, offset, length, err);
}

std::unique_ptr<SectorSource> OpenDescriptorSource(int fd, uint64_t offset, uint64_t length,
                                                   int* err) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close(), which may change it.
    if (err) *err = errno;
    ::close(fd);
    return nullptr;
  }
  uint64_t total = 0;
  uint32_t sectorSize = 512;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) total = bytes;
    int ss = 0;
    if (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss > 0) sectorSize = static_cast<uint32_t>(ss);
  } else if (S_ISREG(st.st_mode)) {
    total = static_cast<uint64_t>(st.st_size);
  } else {
    if (err) *err = ENODEV;
    ::close(fd);
    return nullptr;
  }
  if (offset > total) {
    if (err) *err = EINVAL;
    ::close(fd);
    return nullptr;
  }
  uint64_t size = total - offset;
  if (length != 0 && length < size) size = length;
  return std::make_unique<FileSource>(fd, offset, size, sectorSize, S_ISREG(st.st_mode));
}

std::unique_ptr<SectorSource> MakeMemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                               uint32_t sectorSize) {
  return std::make_unique<MemorySource>(std::move(bytes), sectorSize);
}

}  // namespace tvo
