#include "io/containers/ewf_source.h"

#include <errno.h>
#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "io/block_cache.h"
#include "io/byte_reader.h"
#include "io/chunk_read_ahead.h"
#include "io/containers/container_files.h"
#include "io/containers/ewf_chunk_table.h"
#include "io/containers/ewf_layout.h"
#include "io/library_chain_source.h"

namespace tvo {

namespace {

std::string EwfError(libewf_error_t** e) {
  return TakeLibraryError(e, libewf_error_backtrace_sprint, libewf_error_free);
}

// Opening a handle converts the header's dates through the C library's time zone
// state; handles are opened one at a time, whichever thread opens them.
int OpenEwfHandle(libewf_handle_t* h, std::vector<std::string>& segments, libewf_error_t** e) {
  static std::mutex opening;
  std::vector<char*> argv;
  for (std::string& name : segments) argv.push_back(name.data());
  std::lock_guard<std::mutex> lock(opening);
  return libewf_handle_open(h, argv.data(), static_cast<int>(argv.size()), LIBEWF_OPEN_READ, e);
}

class EwfSource final : public SectorSource {
 public:
  // segments: the files the handle was opened with, for the handles of the threads
  // that decode ahead.
  EwfSource(libewf_handle_t* h, std::vector<std::string> segments, uint64_t size,
            uint32_t sectorSize, uint32_t chunkSize)
      : h_(h),
        segments_(std::move(segments)),
        size_(size),
        sectorSize_(sectorSize),
        chunkSize_(chunkSize) {}
  ~EwfSource() override {
    ahead_.reset();  // its threads end before the handle they were opened beside
    libewf_handle_close(h_, nullptr);
    libewf_handle_free(&h_, nullptr);
  }
  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    FollowSequentialReads(off, len);
    const bool ok =
        ahead_ ? ReadThroughAhead(off, static_cast<uint8_t*>(buf), len) : ReadOwn(off, buf, len);
    // A chunk whose checksum fails is handed out all the same (and kept by the
    // library); here its sectors are bad sectors, on this read and on every later one.
    uint32_t errors = 0;
    if (libewf_handle_get_number_of_checksum_errors(h_, &errors, nullptr) == 1) {
      for (; known_ < errors && bad_.size() < kMaxBadRanges; ++known_) {
        uint64_t first = 0, count = 0;
        if (libewf_handle_get_checksum_error(h_, known_, &first, &count, nullptr) == 1 && count > 0)
          bad_.push_back({first * sectorSize_, count * sectorSize_});
      }
    }
    for (const auto& [start, length] : bad_)
      if (off < start + length && start < off + len) return false;
    return ok;
  }

  bool DecodesAhead() const override { return chunkSize_ != 0 && AheadThreads() > 0; }

  // Inflating a chunk is most of what reading an E01 costs: the chunks that a scan
  // announces are inflated ahead on other cores.
  void WillRead(uint64_t off, uint64_t len) override {
    callerAnnounces_ = true;
    Announce(off, len);
  }

  // A reader that goes through the disk in order (the master file table of an NTFS
  // volume, a file being recovered) and announces nothing itself: after a few reads in
  // a row, the chunks ahead of it are announced here, as a file system reads ahead, so
  // that they are inflated on the other threads while it works on what it has. A
  // reader that announces what it will read is left to do so.
  void FollowSequentialReads(uint64_t off, uint64_t len) {
    if (chunkSize_ == 0 || callerAnnounces_ || AheadThreads() == 0) return;
    const bool inOrder = off >= readEnd_ && off <= readEnd_ + kSequentialGap;
    streak_ = inOrder ? streak_ + 1 : 0;
    readEnd_ = off + len;
    if (streak_ < kSequentialReads) return;
    const uint64_t window = std::clamp<uint64_t>(4 * len, kMinSequentialAhead, kMaxSequentialAhead);
    if (announcedTo_ >= readEnd_ + window / 2 && announcedTo_ <= readEnd_ + 2 * window) return;
    const uint64_t from = std::max(readEnd_, std::min(announcedTo_, readEnd_ + window));
    announcedTo_ = std::min(size_, readEnd_ + window);
    if (from < announcedTo_) Announce(from, announcedTo_ - from);
  }

  // The chunks that hold only zeros are the holes: a scan need not inflate them.
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = off;
    *end = size_;
    if (off >= size_ || chunkSize_ == 0) return;
    uint64_t c = off / chunkSize_;
    const uint64_t chunks = size_ / chunkSize_;  // the whole ones; a short last one is data
    while (c < chunks && ChunkIsZeros(c)) ++c;
    *begin = std::min(size_, std::max(off, c * chunkSize_));
    // Only the chunk just looked at is known to be data; the caller asks again past it.
    *end = std::min(size_, (c + 1) * chunkSize_);
    if (*begin >= *end) *begin = *end = size_;
  }

 private:
  static constexpr size_t kMaxBadRanges = 1 << 16;
  // Reads in a row, each starting where the one before ended (or a little after), after
  // which the chunks ahead are announced; how far ahead (four reads' worth, within).
  static constexpr int kSequentialReads = 3;
  static constexpr uint64_t kSequentialGap = 4096;
  static constexpr uint64_t kMinSequentialAhead = uint64_t(4) << 20;
  static constexpr uint64_t kMaxSequentialAhead = uint64_t(16) << 20;
  static constexpr size_t kMaxAheadThreads = 6;
  static constexpr size_t kAheadBytes = size_t(48)
                                        << 20;  // chunks held at most (queued or decoded)

  void Announce(uint64_t off, uint64_t len) {
    if (chunkSize_ == 0 || off >= size_) return;
    if (!ahead_) {
      const size_t threads = AheadThreads();
      if (threads == 0) return;
      ahead_ = std::make_unique<ChunkReadAhead>(
          chunkSize_, size_, threads, std::max<size_t>(8, kAheadBytes / chunkSize_),
          [segments = segments_, chunks = Chunks(), cs = chunkSize_] {
            return OpenEwfDecoder(segments, chunks, cs);
          });
    }
    // A chunk stored small is mostly one of zeros, which a scan does not read (the
    // holes) and which costs little to read when it does: only the others are announced.
    EwfChunkTable* table = Table();
    if (!table) return ahead_->Announce(off, len);
    const uint64_t end = off + std::min(len, size_ - off);
    uint64_t from = 0, run = 0;  // a run of chunks worth decoding ahead
    for (uint64_t c = off / chunkSize_; c * chunkSize_ < end; ++c) {
      EwfChunkTable::Stored place;
      if (!table->Locate(c, &place) || place.size > static_cast<uint64_t>(kSmallChunk)) {
        if (run == 0) from = c;
        ++run;
        continue;
      }
      if (run > 0) ahead_->Announce(from * chunkSize_, run * chunkSize_);
      run = 0;
    }
    if (run > 0) ahead_->Announce(from * chunkSize_, run * chunkSize_);
  }

  // Half the cores, the other half left to the scan and the rest of the machine. Counted
  // once: the count is read from /sys on every call, and the walks ask per folder.
  static size_t AheadThreads() {
    static const size_t threads = [] {
      const unsigned cores = std::thread::hardware_concurrency();
      return cores > 2 ? std::min<size_t>(kMaxAheadThreads, cores / 2) : size_t(0);
    }();
    return threads;
  }

  // Whole chunks are read by our own reader where the segments' tables place them; the
  // rest, and every chunk it cannot read, through the library (which then records a
  // damaged chunk as before).
  bool ReadOwn(uint64_t off, void* buf, size_t len) {
    auto* p = static_cast<uint8_t*>(buf);
    EwfChunkTable* table = chunkSize_ != 0 ? Table() : nullptr;
    if (!table) return ReadThroughLibrary(off, p, len);
    bool ok = true;
    while (len > 0) {
      const uint64_t c = off / chunkSize_;
      const uint64_t inside = off % chunkSize_;
      const auto whole =
          static_cast<size_t>(std::min<uint64_t>(chunkSize_, size_ - c * chunkSize_));
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len, whole - inside));
      bool read = false;
      if (n == whole) {
        read = table->ReadChunk(c, p, n);
      } else {
        // A piece of a chunk: the whole chunk is inflated either way.
        part_.resize(whole);
        read = table->ReadChunk(c, part_.data(), whole);
        if (read) std::memcpy(p, part_.data() + inside, n);
      }
      // A chunk the library cannot read either is lost: it would only fail on it too.
      if (!read) ok = !table->LibraryCannotRead(c) && ReadThroughLibrary(off, p, n) && ok;
      p += n;
      off += n;
      len -= n;
    }
    return ok;
  }

  // The library leaks the buffer of every chunk it fails to read (on a damaged chunk
  // table, say): a chunk it failed on once is not asked of it again.
  bool ReadThroughLibrary(uint64_t off, uint8_t* p, size_t len) {
    auto read = [this](uint8_t* q, size_t n, int64_t o) {
      return libewf_handle_read_random(h_, q, n, o, nullptr);
    };
    if (chunkSize_ == 0) return ReadAllAt(off, p, len, read);
    while (len > 0) {
      const uint64_t c = off / chunkSize_;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len, chunkSize_ - off % chunkSize_));
      if (libraryFailed_.count(c)) return false;
      if (!ReadAllAt(off, p, n, read)) {
        if (libraryFailed_.size() < kMaxBadRanges) libraryFailed_.insert(c);
        return false;
      }
      p += n;
      off += n;
      len -= n;
    }
    return true;
  }

  // The segments' own chunk tables, read at the first need; null when they do not check out.
  EwfChunkTable* Table() {
    if (!table_) table_ = std::make_unique<EwfChunkTable>(segments_, Chunks());
    return table_->Usable() ? table_.get() : nullptr;
  }
  uint64_t Chunks() const { return chunkSize_ == 0 ? 0 : (size_ + chunkSize_ - 1) / chunkSize_; }

  // The chunks decoded ahead are copied; the others are read here, as one read for each
  // stretch of them. A chunk that a thread is decoding is passed over and asked for
  // again at the end, by when it is mostly done, rather than decoded a second time.
  bool ReadThroughAhead(uint64_t off, uint8_t* p, size_t len) {
    const uint64_t cs = ahead_->ChunkSize();
    uint64_t ownFrom = off;
    uint8_t* ownInto = p;
    size_t ownLen = 0;
    bool ok = true;
    busy_.clear();
    auto readOwnRun = [&] {
      if (ownLen > 0 && !ReadOwn(ownFrom, ownInto, ownLen)) ok = false;
      ownLen = 0;
    };
    while (len > 0) {
      const uint64_t inside = off % cs;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len, cs - inside));
      const ChunkReadAhead::Taken got = ahead_->Take(off / cs, inside, p, n);
      if (got == ChunkReadAhead::Taken::kYours) {
        if (ownLen == 0) {
          ownFrom = off;
          ownInto = p;
        }
        ownLen += n;
      } else {
        readOwnRun();
        if (got == ChunkReadAhead::Taken::kBusy) busy_.push_back({off, p, n});
      }
      p += n;
      off += n;
      len -= n;
    }
    readOwnRun();
    for (const Piece& b : busy_)
      if (ahead_->Take(b.off / cs, b.off % cs, b.into, b.n) != ChunkReadAhead::Taken::kCopied &&
          !ReadOwn(b.off, b.into, b.n))
        ok = false;
    return ok;
  }

  // A reader of its own for a thread that decodes ahead: the segments' tables when they
  // check out, else a library handle. It reads a chunk whole, and fails on a chunk whose
  // checksum fails (which the reads then meet themselves, through the library).
  static ChunkReadAhead::Decoder OpenEwfDecoder(std::vector<std::string> segments, uint64_t chunks,
                                                uint32_t chunkSize) {
    auto table = std::make_shared<EwfChunkTable>(segments, chunks);
    if (table->Usable()) {
      return [table, chunkSize](uint64_t offset, std::vector<uint8_t>& out) {
        return offset % chunkSize == 0 &&
               table->ReadChunk(offset / chunkSize, out.data(), out.size());
      };
    }
    libewf_handle_t* raw = nullptr;
    if (libewf_handle_initialize(&raw, nullptr) != 1) return {};
    if (OpenEwfHandle(raw, segments, nullptr) != 1) {
      libewf_handle_free(&raw, nullptr);
      return {};
    }
    std::shared_ptr<libewf_handle_t> h(raw, [](libewf_handle_t* x) {
      libewf_handle_close(x, nullptr);
      libewf_handle_free(&x, nullptr);
    });
    return [h](uint64_t offset, std::vector<uint8_t>& out) {
      uint32_t before = 0, after = 0;
      if (libewf_handle_get_number_of_checksum_errors(h.get(), &before, nullptr) != 1) return false;
      const ssize_t got = libewf_handle_read_random(h.get(), out.data(), out.size(),
                                                    static_cast<off64_t>(offset), nullptr);
      return got >= 0 && static_cast<size_t>(got) == out.size() &&
             libewf_handle_get_number_of_checksum_errors(h.get(), &after, nullptr) == 1 &&
             after == before;
    };
  }

  // A stored chunk this small is worth decoding once to learn whether it is zeros.
  static constexpr ssize_t kSmallChunk = 1024;
  static constexpr size_t kMaxZeroForms = 4;
  static constexpr int kMaxZeroTries = 64;

  // A chunk as stored: equal stored forms decode to equal bytes.
  struct StoredChunk {
    std::vector<uint8_t> bytes;
    int8_t compressed = 0;
    int8_t hasChecksum = 0;
    uint32_t checksum = 0;
    bool operator==(const StoredChunk&) const = default;
  };

  // True when whole chunk c reads as zeros: its stored form is one that was decoded to
  // zeros before. A small stored chunk not seen yet is decoded through the normal read
  // (with its checksum checked) to learn its form.
  bool ChunkIsZeros(uint64_t c) {
    const Verdict fromTable = VerdictFromTable(c);
    if (fromTable != Verdict::kUnknown) return fromTable == Verdict::kZeros;
    const uint64_t at = c * chunkSize_;
    if (!ReadStoredChunk(at, &stored_)) return false;
    for (const StoredChunk& z : zeroForms_)
      if (z == stored_) return true;
    if (zeroForms_.size() >= kMaxZeroForms || zeroTries_ >= kMaxZeroTries) return false;
    ++zeroTries_;
    std::vector<uint8_t> plain(chunkSize_);
    if (!ReadAt(at, plain.data(), plain.size())) return false;
    if (std::any_of(plain.begin(), plain.end(), [](uint8_t b) { return b != 0; })) return false;
    zeroForms_.push_back(stored_);
    return true;
  }

  enum class Verdict : uint8_t { kUnknown, kZeros, kData };

  // What the segments' own tables tell of chunk c without the library: a chunk stored
  // larger than kSmallChunk is data, unread; a small deflated one is zeros when its
  // stored bytes are those of a zero form found before. A small one not seen yet is
  // inflated by our own reader (its checksum checked) to learn whether it is a zero
  // form, while forms are being learnt, and is data after that. The rest (unplaced
  // chunks, one that our reader cannot read) is kUnknown, and is looked at through the
  // library as before. The tables are the ones our reader reads every chunk through.
  Verdict VerdictFromTable(uint64_t c) {
    if (!Table()) return Verdict::kUnknown;
    EwfChunkTable::Stored place;
    if (!table_->Locate(c, &place))  // a chunk the library cannot read is no hole either
      return table_->LibraryCannotRead(c) ? Verdict::kData : Verdict::kUnknown;
    if (place.size > static_cast<uint64_t>(kSmallChunk)) return Verdict::kData;
    if (!place.compressed || !table_->StoredBytes(c, kSmallChunk, &tableBytes_))
      return Verdict::kUnknown;
    for (const StoredChunk& z : zeroForms_)
      if (z.compressed && z.bytes == tableBytes_) return Verdict::kZeros;
    if (zeroForms_.size() >= kMaxZeroForms || zeroTries_ >= kMaxZeroTries) return Verdict::kData;
    const auto whole = static_cast<size_t>(std::min<uint64_t>(chunkSize_, size_ - c * chunkSize_));
    if (whole != chunkSize_) return Verdict::kUnknown;
    part_.resize(whole);
    if (!table_->ReadChunk(c, part_.data(), whole)) return Verdict::kUnknown;
    ++zeroTries_;
    if (std::any_of(part_.begin(), part_.end(), [](uint8_t b) { return b != 0; }))
      return Verdict::kData;
    StoredChunk form;
    form.bytes = tableBytes_;
    form.compressed = 1;
    zeroForms_.push_back(std::move(form));
    return Verdict::kZeros;
  }

  // The stored form of the chunk at byte at; false when it cannot be read, or when it
  // is too large to be a chunk of zeros (then its bytes are not copied).
  bool ReadStoredChunk(uint64_t at, StoredChunk* out) {
    if (libewf_handle_seek_offset(h_, static_cast<off64_t>(at), SEEK_SET, nullptr) < 0)
      return false;
    // A chunk that did not compress is stored with its checksum after it.
    raw_.resize(size_t(2) * chunkSize_ + 64);
    uint8_t checksumBytes[64] = {};
    out->compressed = 0;
    out->hasChecksum = 0;
    out->checksum = 0;
    const ssize_t n =
        libewf_handle_read_chunk(h_, raw_.data(), raw_.size(), &out->compressed, checksumBytes,
                                 &out->checksum, &out->hasChecksum, nullptr);
    if (n <= 0 || n > kSmallChunk) return false;
    out->bytes.assign(raw_.begin(), raw_.begin() + n);
    return true;
  }

  libewf_handle_t* h_;
  std::vector<std::string> segments_;
  uint64_t size_;
  uint32_t sectorSize_;
  uint32_t chunkSize_;                     // 0: chunks are not looked at
  std::unique_ptr<ChunkReadAhead> ahead_;  // made with the first announcement
  std::vector<uint8_t> raw_;
  StoredChunk stored_;
  std::vector<StoredChunk> zeroForms_;
  int zeroTries_ = 0;
  std::unique_ptr<EwfChunkTable> table_;  // made with the first question about zeros
  std::vector<uint8_t> tableBytes_;
  std::vector<uint8_t> part_;  // a whole chunk, of which a piece was asked for
  struct Piece {
    uint64_t off;
    uint8_t* into;
    size_t n;
  };
  std::vector<Piece> busy_;       // pieces of a read whose chunks a thread was decoding
  uint32_t known_ = 0;            // checksum errors taken into bad_
  uint64_t readEnd_ = 0;          // where the last read ended
  int streak_ = 0;                // reads in a row that followed the one before
  uint64_t announcedTo_ = 0;      // the chunks before this offset were announced
  bool callerAnnounces_ = false;  // the reader has said itself what it will read
  std::vector<std::pair<uint64_t, uint64_t>> bad_;  // byte ranges of the failed chunks
  std::unordered_set<uint64_t> libraryFailed_;      // chunks the library failed to read
};

}  // namespace

// The name of the segment after this one: .E01 ... .E99, then .EAA ... .EZZ, .FAA ...
// (the case of the first letter kept); "" past the last.
std::string NextEwfSegment(const std::string& path) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return {};
  std::string next = path;
  char* x = &next[next.size() - 3];
  const bool lower = x[0] >= 'a' && x[0] <= 'z';
  auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  char a = up(x[0]), b = up(x[1]), c = up(x[2]);
  if (b >= '0' && b <= '9' && c >= '0' && c <= '9') {
    const int n = (b - '0') * 10 + (c - '0') + 1;
    if (n <= 99) {
      b = static_cast<char>('0' + n / 10);
      c = static_cast<char>('0' + n % 10);
    } else {
      b = c = 'A';
    }
  } else if (c < 'Z') {
    ++c;
  } else if (b < 'Z') {
    ++b;
    c = 'A';
  } else if (a < 'Z') {
    ++a;
    b = c = 'A';
  } else {
    return {};
  }
  auto low = [lower](char ch) {
    return static_cast<char>(lower && ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  };
  x[0] = low(a);
  x[1] = low(b);
  x[2] = low(c);
  return next;
}

namespace {

// How a segment file ends: in the 76-byte descriptor of its last section, "next" for
// every segment but the last of the set, "done" for the last; anything else (a file
// cut short) ends in neither.
enum class SegmentEnd : uint8_t { kNext, kDone, kNeither };

SegmentEnd EndOfSegment(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SegmentEnd::kNeither;
  struct stat st {};
  uint8_t d[ewf::kDescriptorSize] = {};
  const bool ok = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= sizeof d &&
                  ReadExactlyAt(fd, d, sizeof d, static_cast<uint64_t>(st.st_size) - sizeof d);
  ::close(fd);
  if (!ok ||
      Adler32(d, ewf::kDescriptorChecksum) != ByteReader(d, sizeof d).U32(ewf::kDescriptorChecksum))
    return SegmentEnd::kNeither;
  if (std::memcmp(d + ewf::kDescriptorType, "next\0", 5) == 0) return SegmentEnd::kNext;
  if (std::memcmp(d + ewf::kDescriptorType, "done\0", 5) == 0) return SegmentEnd::kDone;
  return SegmentEnd::kNeither;
}

// What is wrong with a set of segments that the library found corrupted: the first
// segment that does not end as its place in the set says, or the one after the last
// when that one ends in "next".
ImageError CorruptedSegments(const std::vector<std::string>& segments) {
  const size_t n = segments.size();
  for (size_t i = 0; i + 1 < n; ++i)
    if (EndOfSegment(segments[i]) != SegmentEnd::kNext)
      return {ImageProblem::kDamaged, segments[i], {}, 0};
  if (EndOfSegment(segments[n - 1]) == SegmentEnd::kNext &&
      !NextEwfSegment(segments[n - 1]).empty())
    return {ImageProblem::kMissingFile, NextEwfSegment(segments[n - 1]),
            "a segment of " + BaseName(segments[0]), ENOENT};
  return {ImageProblem::kDamaged, segments.back(), {}, 0};
}

}  // namespace

std::unique_ptr<SectorSource> OpenEwf(const std::string& path, std::vector<std::string>* files,
                                      ImageError* error, size_t* cacheBlock) {
  char** names = nullptr;
  int count = 0;
  libewf_error_t* e = nullptr;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &e) != 1 ||
      count < 1) {
    *error = {ImageProblem::kDamaged, path, EwfError(&e), 0};
    return nullptr;
  }
  std::vector<std::string> segments(names, names + count);
  libewf_glob_free(names, count, nullptr);
  libewf_handle_t* h = nullptr;
  if (libewf_handle_initialize(&h, &e) != 1) {
    *error = {ImageProblem::kDamaged, path, EwfError(&e), 0};
    return nullptr;
  }
  if (OpenEwfHandle(h, segments, &e) != 1) {
    *error = {ImageProblem::kDamaged, segments.back(), EwfError(&e), 0};
    libewf_handle_free(&h, nullptr);
    return nullptr;
  }
  size64_t size = 0;
  uint32_t sectorSize = 512;
  libewf_handle_get_media_size(h, &size, nullptr);
  libewf_handle_get_bytes_per_sector(h, &sectorSize, nullptr);
  ImageError problem;
  if (libewf_handle_segment_files_corrupted(h, nullptr) != 0) {
    problem = CorruptedSegments(segments);
  } else if (size == 0)
    problem = {ImageProblem::kEmpty, path, {}, 0};
  if (problem.problem != ImageProblem::kNone) {
    *error = problem;
    libewf_handle_close(h, nullptr);
    libewf_handle_free(&h, nullptr);
    return nullptr;
  }
  *files = segments;
  // A chunk of up to 4 MiB is looked at for zeros; a larger one is not (its buffers).
  uint32_t chunkSize = 0;
  if (libewf_handle_get_chunk_size(h, &chunkSize, nullptr) != 1 || chunkSize == 0 ||
      chunkSize > (4u << 20))
    chunkSize = 0;
  if (chunkSize >= 4096 && chunkSize <= kMaxCacheBlock && (chunkSize & (chunkSize - 1)) == 0)
    *cacheBlock = chunkSize;
  return std::make_unique<EwfSource>(
      h, segments, size, IsPlausibleSectorSize(sectorSize) ? sectorSize : 512, chunkSize);
}

}  // namespace tvo
