#include "recovery/data_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "os/output_files.h"

namespace tvo {

namespace {

// Bytes read and written per request.
constexpr size_t kChunkBytes = 1 << 20;

// Writes front to back and keeps holes as holes.
class OutputWriter {
 public:
  explicit OutputWriter(int fd) : fd_(fd) {}
  bool Write(const uint8_t* p, size_t n) {
    if (!WriteAll(fd_, p, n)) return false;
    pos_ += n;
    end_ = pos_;
    return true;
  }
  bool Hole(uint64_t n) {
    if (n == 0) return true;
    // A file cannot reach that far: writing zeros towards it could only fill the
    // target and fail.
    if (n > static_cast<uint64_t>(INT64_MAX) - pos_) return false;
    if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0) {
      pos_ += n;
      return true;
    }
    // Past the largest file the target holds: the same.
    if (errno == EINVAL || errno == EOVERFLOW || errno == EFBIG) return false;
    return WriteZeros(n);
  }
  // Ends the file at size (at least where it stands). A size the target cannot
  // take fails like a short write; zeros are never written for it.
  bool Finish(uint64_t size) {
    size = std::max(size, pos_);
    if (end_ >= size) return true;
    return size <= static_cast<uint64_t>(INT64_MAX) &&
           ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }

 private:
  bool WriteZeros(uint64_t n) {
    static const uint8_t zeros[65536] = {};
    while (n > 0) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof zeros));
      if (!Write(zeros, k)) return false;
      n -= k;
    }
    return true;
  }
  int fd_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
};

}  // namespace

RecoverBase WriteFindData(FindData& data, int fd) {
  OutputWriter out(fd);
  const uint64_t size = data.Size();
  std::vector<uint8_t> chunk;
  uint64_t at = 0;
  while (at < size) {
    const FindData::Stretch s = data.StretchAt(at);
    if (s.length == 0) return data.Stop();
    const uint64_t length = std::min(s.length, size - at);
    if (s.hole) {
      if (!out.Hole(length)) return RecoverBase::kShortWrite;
      at += length;
      continue;
    }
    if (chunk.empty()) chunk.resize(static_cast<size_t>(std::min<uint64_t>(size, kChunkBytes)));
    for (uint64_t done = 0; done < length;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - done));
      const size_t got = data.ReadAt(at + done, std::span<uint8_t>(chunk.data(), want));
      if (!out.Write(chunk.data(), got)) return RecoverBase::kShortWrite;
      done += got;
      if (got < want) return data.Stop();
    }
    at += length;
  }
  if (!out.Finish(size)) return RecoverBase::kShortWrite;
  return data.Stop();
}

}  // namespace tvo
