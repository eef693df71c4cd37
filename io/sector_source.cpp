/*
 * Serves byte ranges from a descriptor or a shared memory buffer behind one interface. Opening by
 * path ends in the descriptor route, which measures the file or device, fixes a window on it and
 * hands the descriptor to the source that closes it. Offsets given to a source count from the
 * window's start, and the window's own offset is added just before each system call. Reads keep no
 * position or other changing state, so several threads may share a source.
 */
#include "io/sector_source.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tvo {

namespace {

class FileSource final : public SectorSource {
 public:
  FileSource(int fd, uint64_t offset, uint64_t size, uint32_t sectorSize, bool regularFile)
      : fd_(fd), offset_(offset), size_(size), sectorSize_(sectorSize), regular_(regularFile) {}
  ~FileSource() override { ::close(fd_); }

  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return size_; }
  bool ReadsInParallel() const override { return true; }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    // The first test keeps the subtraction from wrapping, and off + len is never formed, so a huge
    // len cannot pass. With size_ 1000 and off 900, a len of 200 exceeds the 100 left and is
    // refused whole.
    if (off > size_ || len > size_ - off) return false;
    return ReadExactlyAt(fd_, buf, len, offset_ + off);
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
    // This moves the descriptor's file position, which disturbs no read because pread ignores it.
    const off_t data = ::lseek(fd_, static_cast<off_t>(offset_ + off), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) *begin = size_;  // nothing but a hole up to the end
      return;
    }
    // SEEK_DATA never lands before the position asked for, so this cannot go below zero. With
    // offset_ 4096, size_ 8192 and off 0, data found at 6144 gives b = 2048; a hole at 20480 would
    // give 16384, cut to 8192.
    const uint64_t b = static_cast<uint64_t>(data) - offset_;
    // The data found belongs to what follows the window, so the rest of the window is a hole.
    if (b >= size_) {
      *begin = size_;
      return;
    }
    *begin = std::max(b, off);
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    if (hole > data) *end = std::min(size_, static_cast<uint64_t>(hole) - offset_);
  }

 private:
  int fd_;
  uint64_t offset_;
  uint64_t size_;
  uint32_t sectorSize_;
  bool regular_;
};

class MemorySource final : public SectorSource {
 public:
  MemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t sectorSize)
      : bytes_(std::move(bytes)), sectorSize_(sectorSize) {}
  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return bytes_->size(); }
  bool ReadsInParallel() const override { return true; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > bytes_->size() || len > bytes_->size() - off) return false;
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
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
  // The descriptor now belongs to the callee, so nothing is closed here on failure.
  return OpenDescriptorSource(fd, offset, length, err);
}

std::unique_ptr<SectorSource> OpenDescriptorSource(int fd, uint64_t offset, uint64_t length,
                                                   int* err) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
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
  // A length past the end is cut down: 1000 bytes with offset 600 and length 500 give 400.
  if (length != 0 && length < size) size = length;
  return std::make_unique<FileSource>(fd, offset, size, sectorSize, S_ISREG(st.st_mode));
}

std::unique_ptr<SectorSource> MakeMemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                               uint32_t sectorSize) {
  return std::make_unique<MemorySource>(std::move(bytes), sectorSize);
}

bool ReadExactlyAt(int fd, void* buf, size_t len, uint64_t off) {
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < len) {
    // Beyond this, the cast to off_t would turn negative.
    if (off + done > static_cast<uint64_t>(INT64_MAX)) return false;
    const ssize_t n = ::pread(fd, p + done, len - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, and trying again would loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tvo
