#include "io/containers/image_containers.h"

#include "io/chunk_read_ahead.h"
#include "io/containers/ewf_chunk_table.h"
#include "io/containers/qcow_cluster_source.h"
#include "io/containers/vhd_layout.h"
#include "io/containers/vmdk_grain_holes.h"

#include <errno.h>
#include <fcntl.h>
#include <libewf.h>
#include <libqcow.h>
#include <libvhdi.h>
#include <libvmdk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tvo {

namespace {

// A chain of differencing images or backing files longer than this is not followed.
constexpr int kMaxParents = 16;
// The libraries' reads are asked for in pieces of at most this many bytes.
constexpr size_t kMaxReadPiece = size_t(16) << 20;

bool IsPlausibleSectorSize(uint32_t s) { return s >= 512 && s <= 4096 && (s & (s - 1)) == 0; }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file named by a container (a parent, an extent, a backing file): absolute as it
// stands when it is there, else relative to the container's folder; a Windows path
// ("C:\VMs\base.vhd") is looked for by its last component next to the container.
std::string ResolveNamedFile(const std::string& container, const std::string& named) {
  if (!named.empty() && named[0] == '/' && FileExists(named)) return named;
  std::string name = named;
  if (name.find('\\') != std::string::npos || (name.size() > 1 && name[1] == ':')) {
    const size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos) name = name.substr(sep + 1);
  }
  if (!name.empty() && name[0] == '/') return name;
  const std::string dir = DirName(container);
  if (container.find('/') == std::string::npos) return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The libraries' errors all have the same shape: a backtrace of messages from the
// innermost call to the outermost, "function: message.". The innermost says what was
// found wrong; its function names the structure ("libvhdi_file_footer_read_data" ->
// "file footer").
template <typename Error, typename Print, typename Free>
std::string TakeLibraryError(Error** error, Print backtrace, Free release) {
  if (!error || !*error) return {};
  char text[4096] = {};
  backtrace(*error, text, sizeof text);
  release(error);
  std::string line(text, ::strnlen(text, sizeof text));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
  const size_t colon = line.find(": ");
  if (colon == std::string::npos || line.compare(0, 3, "lib") != 0) return line;
  std::string where = line.substr(0, colon);
  const size_t first = where.find('_');
  where = first == std::string::npos ? std::string() : where.substr(first + 1);
  for (const char* tail :
       {"_read_file_io_handle", "_read_data", "_read_element_data", "_read", "_open"}) {
    const size_t n = std::strlen(tail);
    if (where.size() > n && where.compare(where.size() - n, n, tail) == 0) {
      where.resize(where.size() - n);
      break;
    }
  }
  std::replace(where.begin(), where.end(), '_', ' ');
  const std::string what = line.substr(colon + 2);
  return where.empty() ? what : where + ": " + what;
}

// A UTF-8 name that the library hands out as a size and then the bytes (a parent, a
// backing file, an extent); "" when there is none.
template <typename Object, typename GetSize, typename Get>
std::string LibraryName(Object* object, GetSize getSize, Get get) {
  size_t n = 0;
  if (getSize(object, &n, nullptr) != 1 || n <= 1 || n >= 65536) return {};
  std::string buf(n, '\0');
  if (get(object, reinterpret_cast<uint8_t*>(buf.data()), n, nullptr) != 1) return {};
  return buf.c_str();
}

// Reads the library's answer in pieces; false unless every byte came back.
template <typename Read>
bool ReadAllAt(uint64_t off, void* buf, size_t len, Read read) {
  auto* p = static_cast<uint8_t*>(buf);
  while (len > 0) {
    const size_t n = std::min(len, kMaxReadPiece);
    if (off > static_cast<uint64_t>(INT64_MAX) - n) return false;
    const ssize_t got = read(p, n, static_cast<int64_t>(off));
    if (got < 0 || static_cast<size_t>(got) != n) return false;
    p += n;
    off += n;
    len -= n;
  }
  return true;
}

class WindowSource final : public SectorSource {
 public:
  WindowSource(std::unique_ptr<SectorSource> inner, uint64_t offset, uint64_t size)
      : inner_(std::move(inner)), offset_(offset), size_(size) {}
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    return inner_->ReadAt(offset_ + off, buf, len);
  }
  bool CheapBytes() const override { return inner_->CheapBytes(); }
  bool DecodesAhead() const override { return inner_->DecodesAhead(); }
  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= size_) return;
    inner_->WillRead(offset_ + off, std::min(len, size_ - off));
  }
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = off;
    *end = size_;
    if (off >= size_) return;
    uint64_t b = 0, e = 0;
    inner_->DataAfter(offset_ + off, &b, &e);
    *begin = std::clamp(b - std::min(b, offset_), off, size_);
    *end = std::clamp(e - std::min(e, offset_), *begin, size_);
  }

 private:
  std::unique_ptr<SectorSource> inner_;
  uint64_t offset_;
  uint64_t size_;
};

// libewf inflates a whole chunk for every read, however small, and keeps none of them;
// libvmdk inflates a stream-optimized image's grains likewise. The engines read a
// sector at a time. For those two, whole aligned blocks are kept, the most recently
// used ones, so that neighbouring reads decode nothing again. (The other libraries read
// only what is asked or keep what they read: a cache of ours only copied it again.)
class BlockCache final : public SectorSource {
 public:
  static constexpr size_t kMaxBlock = 64 * 1024;
  static constexpr size_t kBytes = size_t(16) << 20;  // held at most
  // An E01 scan reads forward: a few blocks behind it are all that is read again, and
  // every block held beyond them was a fresh buffer to fault in.
  static constexpr size_t kEwfBytes = size_t(2) << 20;

  // block: the library's own unit when it is smaller (an E01 chunk), so that a short
  // read decodes no more than one.
  BlockCache(std::unique_ptr<SectorSource> inner, size_t block, size_t bytes = kBytes)
      : inner_(std::move(inner)),
        size_(inner_->Size()),
        kBlock(block),
        kBlocks(std::max<size_t>(1, bytes / block)) {}
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  uint64_t Size() const override { return size_; }
  // A short read will come from its whole blocks: those not held are announced.
  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= size_ || len == 0) return;
    len = std::min(len, size_ - off);
    if (len >= kBlock) return inner_->WillRead(off, len);
    for (uint64_t b = off / kBlock; b * kBlock < off + len; ++b)
      if (!where_.count(b))
        inner_->WillRead(b * kBlock, std::min<uint64_t>(kBlock, size_ - b * kBlock));
  }
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    inner_->DataAfter(off, begin, end);
  }
  bool CheapBytes() const override { return inner_->CheapBytes(); }
  bool DecodesAhead() const override { return inner_->DecodesAhead(); }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    // A read of whole blocks goes to the library at once, into the caller's buffer.
    if (len >= kBlock) return inner_->ReadAt(off, buf, len);
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
      const uint64_t index = off / kBlock;
      const size_t inside = static_cast<size_t>(off % kBlock);
      const size_t n = std::min(len, kBlock - inside);
      const std::vector<uint8_t>* block = Block(index);
      if (block) {
        std::memcpy(p, block->data() + inside, n);
      } else if (!inner_->ReadAt(off, p, n)) {
        // The block holds a bad part: the read fails only when it touches it.
        return false;
      }
      p += n;
      off += n;
      len -= n;
    }
    return true;
  }

 private:
  struct Entry {
    uint64_t index;
    std::vector<uint8_t> bytes;
  };

  const std::vector<uint8_t>* Block(uint64_t index) {
    if (auto found = where_.find(index); found != where_.end()) {
      if (found->second != blocks_.begin()) blocks_.splice(blocks_.begin(), blocks_, found->second);
      return &blocks_.front().bytes;
    }
    const uint64_t start = index * kBlock;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - start));
    std::vector<uint8_t> bytes;
    if (blocks_.size() >= kBlocks) {
      bytes = std::move(blocks_.back().bytes);  // reuse the buffer of the oldest
      where_.erase(blocks_.back().index);
      blocks_.pop_back();
    }
    bytes.resize(n);
    if (!inner_->ReadAt(start, bytes.data(), n)) return nullptr;
    blocks_.push_front({index, std::move(bytes)});
    where_[index] = blocks_.begin();
    return &blocks_.front().bytes;
  }

  std::unique_ptr<SectorSource> inner_;
  uint64_t size_;
  std::list<Entry> blocks_;                                         // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> where_;  // the entry of each block held
  const size_t kBlock;
  const size_t kBlocks;
};

// A chain of images opened by a library, chain[0] the one named and each next one the
// parent or backing file of the one before: the library reads through them all.
template <typename Handle, auto Read, void (*Close)(std::vector<Handle*>&)>
class LibraryChainSource final : public SectorSource {
 public:
  LibraryChainSource(std::vector<Handle*> chain, uint64_t size)
      : chain_(std::move(chain)), size_(size) {}
  ~LibraryChainSource() override { Close(chain_); }
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    return ReadAllAt(off, buf, len, [this](uint8_t* p, size_t n, int64_t o) {
      return Read(chain_[0], p, n, o, nullptr);
    });
  }

 private:
  std::vector<Handle*> chain_;
  uint64_t size_;
};

// ---- EWF (E01 and its segments) -------------------------------------------------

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
  static constexpr size_t kMaxAheadThreads = 6;
  static constexpr size_t kAheadBytes = size_t(48)
                                        << 20;  // chunks held at most (queued or decoded)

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
      if (!read) ok = ReadThroughLibrary(off, p, n) && ok;
      p += n;
      off += n;
      len -= n;
    }
    return ok;
  }

  bool ReadThroughLibrary(uint64_t off, uint8_t* p, size_t len) {
    return ReadAllAt(off, p, len, [this](uint8_t* q, size_t n, int64_t o) {
      return libewf_handle_read_random(h_, q, n, o, nullptr);
    });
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
    if (!table_->Locate(c, &place)) return Verdict::kUnknown;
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
  std::vector<Piece> busy_;  // pieces of a read whose chunks a thread was decoding
  uint32_t known_ = 0;       // checksum errors taken into bad_
  std::vector<std::pair<uint64_t, uint64_t>> bad_;  // byte ranges of the failed chunks
};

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

bool EndsWithNextSection(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char type[16] = {};
  const bool ok =
      ::fstat(fd, &st) == 0 && st.st_size >= 76 &&
      ::pread(fd, type, sizeof type, st.st_size - 76) == static_cast<ssize_t>(sizeof type);
  ::close(fd);
  return ok && std::memcmp(type, "next\0", 5) == 0;
}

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
    // A whole segment ends in the 76-byte descriptor of its last section: "done" for the
    // last segment of the set, "next" for the others. A "next" at the end of the last
    // one found means the segment after it is missing; anything else, that it was
    // cut short.
    const size_t n = segments.size();
    if (EndsWithNextSection(segments[n - 1]) && !NextEwfSegment(segments[n - 1]).empty())
      problem = {ImageProblem::kMissingFile, NextEwfSegment(segments[n - 1]),
                 "a segment of " + BaseName(segments[0]), ENOENT};
    else
      problem = {ImageProblem::kDamaged, segments.back(), {}, 0};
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
  if (chunkSize >= 4096 && chunkSize <= BlockCache::kMaxBlock && (chunkSize & (chunkSize - 1)) == 0)
    *cacheBlock = chunkSize;
  return std::make_unique<EwfSource>(
      h, segments, size, IsPlausibleSectorSize(sectorSize) ? sectorSize : 512, chunkSize);
}

ssize_t ReadSome(int fd, void* buf, size_t len, off_t off);

// ---- VHD and VHDX -----------------------------------------------------------------

std::string VhdiError(libvhdi_error_t** e) {
  return TakeLibraryError(e, libvhdi_error_backtrace_sprint, libvhdi_error_free);
}

void CloseVhdiChain(std::vector<libvhdi_file_t*>& chain) {
  for (libvhdi_file_t*& f : chain) {
    libvhdi_file_close(f, nullptr);
    libvhdi_file_free(&f, nullptr);
  }
  chain.clear();
}

class VhdiSource final : public SectorSource {
 public:
  // chain[0] is the image named; each next one the parent of the one before.
  // sectorWise: a sparse VHD, which the library decodes sector by sector.
  VhdiSource(std::vector<libvhdi_file_t*> chain, uint64_t size, uint32_t sectorSize,
             bool sectorWise)
      : chain_(std::move(chain)), size_(size), sectorSize_(sectorSize), sectorWise_(sectorWise) {}
  ~VhdiSource() override { CloseVhdiChain(chain_); }
  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    return ReadAllAt(off, buf, len, [this](uint8_t* p, size_t n, int64_t o) {
      return libvhdi_file_read_buffer_at_offset(chain_[0], p, n, o, nullptr);
    });
  }
  bool CheapBytes() const override { return !sectorWise_; }

 private:
  std::vector<libvhdi_file_t*> chain_;
  uint64_t size_;
  uint32_t sectorSize_;
  bool sectorWise_;
};

// The block allocation table of a dynamic VHD, as far as it covers the disk.
struct VhdBlockMap {
  uint64_t blockSize = 0;
  uint64_t bitmapBytes = 0;       // the sector bitmap in front of each stored block
  std::vector<uint32_t> entries;  // per block: its bitmap's sector in the file, or unused
};

// The table of a dynamic VHD (not a differencing one: its absent blocks come from the
// parent); false when the file is anything else or its structures do not describe the
// disk of mediaSize bytes that the library reads.
bool ReadVhdBlockMap(int fd, uint64_t mediaSize, VhdBlockMap* map) {
  struct stat st {};
  uint8_t footer[vhd::kFooterSize] = {}, header[vhd::kHeaderSize] = {};
  const uint64_t fileSize = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  bool ok = fileSize >= vhd::kFooterSize + vhd::kHeaderSize &&
            ReadSome(fd, footer, sizeof footer, static_cast<off_t>(fileSize - vhd::kFooterSize)) ==
                static_cast<ssize_t>(sizeof footer);
  const ByteReader f(footer, sizeof footer);
  ok = ok && std::memcmp(footer + vhd::kFooterCookie, "conectix", 8) == 0 &&
       vhd::BigEndian(f, vhd::kFooterDiskType, 4) == vhd::kDiskTypeDynamic &&
       vhd::BigEndian(f, vhd::kFooterCurrentSize, 8) == mediaSize;
  const uint64_t headerAt = vhd::BigEndian(f, vhd::kFooterDataOffset, 8);
  ok = ok && headerAt <= fileSize - vhd::kHeaderSize &&
       ReadSome(fd, header, sizeof header, static_cast<off_t>(headerAt)) ==
           static_cast<ssize_t>(sizeof header);
  const ByteReader h(header, sizeof header);
  const uint64_t tableAt = vhd::BigEndian(h, vhd::kHeaderTableOffset, 8);
  const uint64_t entries = vhd::BigEndian(h, vhd::kHeaderMaxEntries, 4);
  const uint64_t bs = vhd::BigEndian(h, vhd::kHeaderBlockSize, 4);
  // Every block of the disk has its entry, and the table lies inside the file (which
  // bounds what is read). A block has at least 8 sectors: one whole byte of bitmap.
  ok = ok && std::memcmp(header + vhd::kHeaderCookie, "cxsparse", 8) == 0 && bs >= 4096 &&
       (bs & (bs - 1)) == 0 && entries > 0 && entries >= (mediaSize + bs - 1) / bs &&
       tableAt <= fileSize && entries * 4 <= fileSize - tableAt;
  if (!ok) return false;
  const uint64_t blocks = (mediaSize + bs - 1) / bs;
  std::vector<uint8_t> table(static_cast<size_t>(blocks * 4));
  if (ReadSome(fd, table.data(), table.size(), static_cast<off_t>(tableAt)) !=
      static_cast<ssize_t>(table.size()))
    return false;
  const ByteReader t(table.data(), table.size());
  map->entries.resize(static_cast<size_t>(blocks));
  for (uint64_t b = 0; b < blocks; ++b)
    map->entries[static_cast<size_t>(b)] =
        static_cast<uint32_t>(vhd::BigEndian(t, static_cast<size_t>(b * 4), 4));
  map->blockSize = bs;
  map->bitmapBytes = vhd::SectorBitmapBytes(bs);
  return true;
}

// A dynamic VHD read from its own table: a stored block is its sector bitmap and then
// its sectors, in one place of the file; a sector whose bit is clear, and a block that
// is not stored, read as zeros. The library reads such a disk with a lookup per
// sector, which made every byte dear; its handle stays open here (it opened and
// checked the file) but the bytes come straight from the file.
class VhdBlockSource final : public SectorSource {
 public:
  VhdBlockSource(std::vector<libvhdi_file_t*> chain, int fd, uint64_t size, uint32_t sectorSize,
                 VhdBlockMap map)
      : chain_(std::move(chain)),
        fd_(fd),
        size_(size),
        sectorSize_(sectorSize),
        map_(std::move(map)),
        state_(map_.entries.size(), kUnknown) {}
  ~VhdBlockSource() override {
    ::close(fd_);
    CloseVhdiChain(chain_);
  }
  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
      const uint64_t b = off / map_.blockSize;
      const uint64_t inside = off % map_.blockSize;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(len, map_.blockSize - inside));
      if (!ReadInBlock(b, inside, p, n)) return false;
      p += n;
      off += n;
      len -= n;
    }
    return true;
  }

  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= size_) return;
    const uint64_t end = off + std::min(len, size_ - off);
    while (off < end) {
      const uint64_t b = off / map_.blockSize;
      const uint64_t n = std::min(end - off, map_.blockSize - off % map_.blockSize);
      if (map_.entries[b] != vhd::kUnusedEntry)
        ::posix_fadvise(fd_, static_cast<off_t>(DataAt(b) + off % map_.blockSize),
                        static_cast<off_t>(n), POSIX_FADV_WILLNEED);
      off += n;
    }
  }

  // A block that the image does not hold reads as zeros.
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = off;
    *end = size_;
    if (off >= size_) return;
    const std::vector<uint32_t>& e = map_.entries;
    uint64_t b = off / map_.blockSize;
    while (b < e.size() && e[b] == vhd::kUnusedEntry) ++b;
    *begin = std::min(size_, std::max(off, b * map_.blockSize));
    uint64_t last = b;
    while (last < e.size() && e[last] != vhd::kUnusedEntry) ++last;
    *end = std::min(size_, last * map_.blockSize);
    if (*begin >= *end) *begin = *end = size_;
  }

 private:
  enum : uint8_t { kUnknown, kFull, kPartial };

  uint64_t DataAt(uint64_t b) const { return uint64_t{map_.entries[b]} * 512 + map_.bitmapBytes; }

  bool Pread(uint8_t* p, size_t n, uint64_t at) const {
    return at <= static_cast<uint64_t>(INT64_MAX) - n &&
           ReadSome(fd_, p, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }

  // [inside, inside + n) of block b into p.
  bool ReadInBlock(uint64_t b, uint64_t inside, uint8_t* p, size_t n) {
    if (map_.entries[b] == vhd::kUnusedEntry) {
      std::memset(p, 0, n);
      return true;
    }
    if (state_[b] == kUnknown || (state_[b] == kPartial && bitmapOf_ != b)) {
      // The bitmap is read when the block is first touched, as the library reads it:
      // a block whose bitmap lies past the end of the file cannot be read at all.
      bitmap_.resize(static_cast<size_t>(map_.bitmapBytes));
      if (!Pread(bitmap_.data(), bitmap_.size(), uint64_t{map_.entries[b]} * 512)) {
        bitmapOf_ = UINT64_MAX;
        return false;
      }
      bitmapOf_ = b;
      state_[b] = std::all_of(bitmap_.begin(), bitmap_.end(), [](uint8_t x) { return x == 0xFF; })
                      ? kFull
                      : kPartial;
    }
    if (state_[b] == kFull) return Pread(p, n, DataAt(b) + inside);
    // Runs of sectors with the same bit: those set are read, the others are zeros.
    const uint64_t end = inside + n;
    for (uint64_t at = inside; at < end;) {
      const uint64_t s = at / 512;
      const bool stored = (bitmap_[static_cast<size_t>(s / 8)] >> (7 - s % 8)) & 1;
      uint64_t runEnd = std::min(end, (s + 1) * 512);
      while (runEnd < end) {
        const uint64_t t = runEnd / 512;
        if ((((bitmap_[static_cast<size_t>(t / 8)] >> (7 - t % 8)) & 1) != 0) != stored) break;
        runEnd = std::min(end, (t + 1) * 512);
      }
      uint8_t* into = p + (at - inside);
      const size_t k = static_cast<size_t>(runEnd - at);
      if (stored) {
        if (!Pread(into, k, DataAt(b) + at)) return false;
      } else {
        std::memset(into, 0, k);
      }
      at = runEnd;
    }
    return true;
  }

  std::vector<libvhdi_file_t*> chain_;
  int fd_;
  uint64_t size_;
  uint32_t sectorSize_;
  VhdBlockMap map_;
  std::vector<uint8_t> state_;   // per block: its bitmap not read yet, all set, or mixed
  std::vector<uint8_t> bitmap_;  // the bitmap of block bitmapOf_
  uint64_t bitmapOf_ = UINT64_MAX;
};

// *direct: the source needs no block cache.
std::unique_ptr<SectorSource> OpenVhdi(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct) {
  std::vector<libvhdi_file_t*> chain;
  std::vector<std::string> names;
  std::string current = path;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxParents) {
      *error = {ImageProblem::kUnsupported, current, "more than 16 differencing images in a chain",
                0};
      CloseVhdiChain(chain);
      return nullptr;
    }
    libvhdi_error_t* e = nullptr;
    libvhdi_file_t* f = nullptr;
    if (libvhdi_file_initialize(&f, &e) != 1 ||
        libvhdi_file_open(f, current.c_str(), LIBVHDI_OPEN_READ, &e) != 1) {
      *error = {ImageProblem::kDamaged, current, VhdiError(&e), 0};
      if (f) libvhdi_file_free(&f, nullptr);
      CloseVhdiChain(chain);
      return nullptr;
    }
    if (!chain.empty()) {
      // The parent must be the very image the child was made from.
      uint8_t want[16] = {}, have[16] = {};
      if (libvhdi_file_get_parent_identifier(chain.back(), want, sizeof want, nullptr) == 1 &&
          libvhdi_file_get_identifier(f, have, sizeof have, nullptr) == 1 &&
          std::memcmp(want, have, sizeof want) != 0) {
        *error = {ImageProblem::kWrongParent, current,
                  BaseName(names.back()) + " was not made from it", 0};
        libvhdi_file_close(f, nullptr);
        libvhdi_file_free(&f, nullptr);
        CloseVhdiChain(chain);
        return nullptr;
      }
    }
    chain.push_back(f);
    names.push_back(current);
    uint32_t type = 0;
    if (libvhdi_file_get_disk_type(f, &type, nullptr) != 1 ||
        type != LIBVHDI_DISK_TYPE_DIFFERENTIAL)
      break;
    const std::string parent = LibraryName(f, libvhdi_file_get_utf8_parent_filename_size,
                                           libvhdi_file_get_utf8_parent_filename);
    if (parent.empty()) {
      *error = {ImageProblem::kDamaged, current, "a differencing image that names no parent", 0};
      CloseVhdiChain(chain);
      return nullptr;
    }
    const std::string resolved = ResolveNamedFile(current, parent);
    if (!FileExists(resolved)) {
      *error = {ImageProblem::kMissingFile, resolved, "the parent of " + BaseName(current), ENOENT};
      CloseVhdiChain(chain);
      return nullptr;
    }
    current = resolved;
  }
  // Each child reads what it does not hold from its parent, from the top down.
  for (size_t i = chain.size() - 1; i > 0; --i) {
    libvhdi_error_t* e = nullptr;
    if (libvhdi_file_set_parent_file(chain[i - 1], chain[i], &e) != 1) {
      *error = {ImageProblem::kDamaged, names[i - 1], VhdiError(&e), 0};
      CloseVhdiChain(chain);
      return nullptr;
    }
  }
  size64_t size = 0;
  uint32_t sectorSize = 512;
  libvhdi_file_get_media_size(chain[0], &size, nullptr);
  libvhdi_file_get_bytes_per_sector(chain[0], &sectorSize, nullptr);
  if (size == 0) {
    *error = {ImageProblem::kEmpty, path, {}, 0};
    CloseVhdiChain(chain);
    return nullptr;
  }
  *files = names;
  uint32_t type = 0;
  int fileType = 0;
  const bool typeKnown = libvhdi_file_get_disk_type(chain[0], &type, nullptr) == 1;
  const bool isVhd = libvhdi_file_get_file_type(chain[0], &fileType, nullptr) == 1 &&
                     fileType == LIBVHDI_FILE_TYPE_VHD;
  sectorSize = IsPlausibleSectorSize(sectorSize) ? sectorSize : 512;
  if (chain.size() == 1 && typeKnown && type == LIBVHDI_DISK_TYPE_DYNAMIC && isVhd) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    VhdBlockMap map;
    if (fd >= 0 && ReadVhdBlockMap(fd, size, &map)) {
      *direct = true;
      return std::make_unique<VhdBlockSource>(std::move(chain), fd, size, sectorSize,
                                              std::move(map));
    }
    if (fd >= 0) ::close(fd);
  }
  const bool sectorWise = typeKnown && type != LIBVHDI_DISK_TYPE_FIXED && isVhd;
  // Nothing here is compressed: a short read costs the library no more than its bytes,
  // and a block cache of ours would only copy them again.
  *direct = true;
  return std::make_unique<VhdiSource>(std::move(chain), size, sectorSize, sectorWise);
}

// ---- VMDK -------------------------------------------------------------------------

std::string VmdkError(libvmdk_error_t** e) {
  return TakeLibraryError(e, libvmdk_error_backtrace_sprint, libvmdk_error_free);
}

void CloseVmdkChain(std::vector<libvmdk_handle_t*>& chain) {
  for (libvmdk_handle_t*& h : chain) {
    libvmdk_handle_close(h, nullptr);
    libvmdk_handle_free(&h, nullptr);
  }
  chain.clear();
}

using VmdkSource =
    LibraryChainSource<libvmdk_handle_t, libvmdk_handle_read_buffer_at_offset, CloseVmdkChain>;

// Opens one VMDK (a descriptor or a sparse file) with its extents; the extents that it
// names go into *files after the file itself.
libvmdk_handle_t* OpenOneVmdk(const std::string& path, std::vector<std::string>* files,
                              ImageError* error) {
  libvmdk_error_t* e = nullptr;
  libvmdk_handle_t* h = nullptr;
  if (libvmdk_handle_initialize(&h, &e) != 1 ||
      libvmdk_handle_open(h, path.c_str(), LIBVMDK_OPEN_READ, &e) != 1) {
    *error = {ImageProblem::kDamaged, path, VmdkError(&e), 0};
    if (h) libvmdk_handle_free(&h, nullptr);
    return nullptr;
  }
  const std::string dir = DirName(path);
  libvmdk_handle_set_extent_data_files_path(h, dir.c_str(), dir.size(), nullptr);
  files->push_back(path);
  int extents = 0;
  libvmdk_handle_get_number_of_extents(h, &extents, nullptr);
  for (int i = 0; i < extents; ++i) {
    libvmdk_extent_descriptor_t* x = nullptr;
    if (libvmdk_handle_get_extent_descriptor(h, i, &x, nullptr) != 1 || !x) continue;
    int type = 0;
    libvmdk_extent_descriptor_get_type(x, &type, nullptr);
    const std::string name = type == LIBVMDK_EXTENT_TYPE_ZERO
                                 ? std::string()
                                 : LibraryName(x, libvmdk_extent_descriptor_get_utf8_filename_size,
                                               libvmdk_extent_descriptor_get_utf8_filename);
    libvmdk_extent_descriptor_free(&x, nullptr);
    if (name.empty()) continue;
    // The extents lie next to the descriptor; one named elsewhere is not followed.
    if (name != BaseName(name)) {
      *error = {ImageProblem::kUnsupported, path,
                "an extent outside the descriptor's folder (" + name + ")", 0};
      libvmdk_handle_close(h, nullptr);
      libvmdk_handle_free(&h, nullptr);
      return nullptr;
    }
    const std::string extent =
        path.find('/') == std::string::npos ? BaseName(name) : dir + "/" + BaseName(name);
    if (!FileExists(extent)) {
      *error = {ImageProblem::kMissingFile, extent, "an extent of " + BaseName(path), ENOENT};
      libvmdk_handle_close(h, nullptr);
      libvmdk_handle_free(&h, nullptr);
      return nullptr;
    }
    if (std::find(files->begin(), files->end(), extent) == files->end() && extent != path)
      files->push_back(extent);
  }
  if (libvmdk_handle_open_extent_data_files(h, &e) != 1) {
    *error = {ImageProblem::kDamaged, path, VmdkError(&e), 0};
    libvmdk_handle_close(h, nullptr);
    libvmdk_handle_free(&h, nullptr);
    return nullptr;
  }
  return h;
}

// *direct: no grain is compressed, and the library's own grain cache is enough.
std::unique_ptr<SectorSource> OpenVmdk(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct) {
  std::vector<libvmdk_handle_t*> chain;
  std::vector<std::string> all;
  std::string current = path;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxParents) {
      *error = {ImageProblem::kUnsupported, current, "more than 16 snapshots in a chain", 0};
      CloseVmdkChain(chain);
      return nullptr;
    }
    libvmdk_handle_t* h = OpenOneVmdk(current, &all, error);
    if (!h) {
      CloseVmdkChain(chain);
      return nullptr;
    }
    if (!chain.empty()) {
      // A snapshot records the content id of the parent it was taken of.
      uint32_t want = 0, have = 0;
      if (libvmdk_handle_get_parent_content_identifier(chain.back(), &want, nullptr) == 1 &&
          libvmdk_handle_get_content_identifier(h, &have, nullptr) == 1 && want != have) {
        *error = {ImageProblem::kWrongParent, current, "changed since the snapshot was taken", 0};
        libvmdk_handle_close(h, nullptr);
        libvmdk_handle_free(&h, nullptr);
        CloseVmdkChain(chain);
        return nullptr;
      }
    }
    chain.push_back(h);
    const std::string parent = LibraryName(h, libvmdk_handle_get_utf8_parent_filename_size,
                                           libvmdk_handle_get_utf8_parent_filename);
    if (parent.empty()) break;
    const std::string resolved = ResolveNamedFile(current, parent);
    if (!FileExists(resolved)) {
      *error = {ImageProblem::kMissingFile, resolved, "the parent of " + BaseName(current), ENOENT};
      CloseVmdkChain(chain);
      return nullptr;
    }
    current = resolved;
  }
  for (size_t i = chain.size() - 1; i > 0; --i) {
    libvmdk_error_t* e = nullptr;
    if (libvmdk_handle_set_parent_handle(chain[i - 1], chain[i], &e) != 1) {
      *error = {ImageProblem::kDamaged, path, VmdkError(&e), 0};
      CloseVmdkChain(chain);
      return nullptr;
    }
  }
  size64_t size = 0;
  libvmdk_handle_get_media_size(chain[0], &size, nullptr);
  if (size == 0) {
    *error = {ImageProblem::kEmpty, path, {}, 0};
    CloseVmdkChain(chain);
    return nullptr;
  }
  *files = all;
  // Stored whole, a grain costs a copy out of the page cache, which a block cache of
  // ours would only repeat; an inflated one is worth keeping.
  *direct = std::all_of(chain.begin(), chain.end(), [](libvmdk_handle_t* h) {
    int type = LIBVMDK_DISK_TYPE_UNDEFINED;
    return libvmdk_handle_get_disk_type(h, &type, nullptr) == 1 &&
           type != LIBVMDK_DISK_TYPE_UNDEFINED && type != LIBVMDK_DISK_TYPE_STREAM_OPTIMIZED;
  });
  int type = LIBVMDK_DISK_TYPE_UNDEFINED;
  const bool monolithicSparse = chain.size() == 1 && all.size() == 1 &&
                                libvmdk_handle_get_disk_type(chain[0], &type, nullptr) == 1 &&
                                type == LIBVMDK_DISK_TYPE_MONOLITHIC_SPARSE;
  auto src = std::make_unique<VmdkSource>(std::move(chain), size);
  // The grains a single sparse image does not store are told from its own tables.
  if (monolithicSparse) return WithVmdkGrainHoles(std::move(src), path);
  return src;
}

// ---- qcow2 ------------------------------------------------------------------------

std::string QcowError(libqcow_error_t** e) {
  return TakeLibraryError(e, libqcow_error_backtrace_sprint, libqcow_error_free);
}

void CloseQcowChain(std::vector<libqcow_file_t*>& chain) {
  for (libqcow_file_t*& f : chain) {
    libqcow_file_close(f, nullptr);
    libqcow_file_free(&f, nullptr);
  }
  chain.clear();
}

using QcowSource =
    LibraryChainSource<libqcow_file_t, libqcow_file_read_buffer_at_offset, CloseQcowChain>;

bool StartsWithBytes(const std::string& path, const char* magic, size_t len);

// *direct: the library keeps the clusters it read (inflated ones too), which a block
// cache of ours would only copy again.
std::unique_ptr<SectorSource> OpenQcow(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct) {
  std::vector<libqcow_file_t*> chain;
  std::vector<std::string> names;
  std::string current = path;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxParents) {
      *error = {ImageProblem::kUnsupported, current, "more than 16 backing files in a chain", 0};
      CloseQcowChain(chain);
      return nullptr;
    }
    libqcow_error_t* e = nullptr;
    libqcow_file_t* f = nullptr;
    if (libqcow_file_initialize(&f, &e) != 1 ||
        libqcow_file_open(f, current.c_str(), LIBQCOW_OPEN_READ, &e) != 1) {
      *error = {ImageProblem::kDamaged, current, QcowError(&e), 0};
      if (f) libqcow_file_free(&f, nullptr);
      CloseQcowChain(chain);
      return nullptr;
    }
    chain.push_back(f);
    names.push_back(current);
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    libqcow_file_get_encryption_method(f, &method, nullptr);
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
      *error = {ImageProblem::kEncrypted, current,
                method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES", 0};
      CloseQcowChain(chain);
      return nullptr;
    }
    const std::string backing = LibraryName(f, libqcow_file_get_utf8_backing_filename_size,
                                            libqcow_file_get_utf8_backing_filename);
    if (backing.empty()) break;
    const std::string resolved = ResolveNamedFile(current, backing);
    if (!FileExists(resolved)) {
      *error = {ImageProblem::kMissingFile, resolved, "the backing file of " + BaseName(current),
                ENOENT};
      CloseQcowChain(chain);
      return nullptr;
    }
    if (!StartsWithBytes(resolved, "QFI\xfb", 4)) {
      *error = {ImageProblem::kUnsupported, resolved, "a backing file that is not qcow", 0};
      CloseQcowChain(chain);
      return nullptr;
    }
    current = resolved;
  }
  for (size_t i = chain.size() - 1; i > 0; --i) {
    libqcow_error_t* e = nullptr;
    if (libqcow_file_set_parent_file(chain[i - 1], chain[i], &e) != 1) {
      *error = {ImageProblem::kDamaged, names[i - 1], QcowError(&e), 0};
      CloseQcowChain(chain);
      return nullptr;
    }
  }
  size64_t size = 0;
  libqcow_file_get_media_size(chain[0], &size, nullptr);
  if (size == 0) {
    *error = {ImageProblem::kEmpty, path, {}, 0};
    CloseQcowChain(chain);
    return nullptr;
  }
  *files = names;
  *direct = true;
  auto src = std::make_unique<QcowSource>(std::move(chain), size);
  // A single image's clusters are read by our own code where its layout allows.
  if (names.size() == 1) return WithOwnQcowClusters(std::move(src), path);
  return src;
}

// ---- detection --------------------------------------------------------------------

// Reads up to len bytes at off; the count read, or -1 with errno.
ssize_t ReadSome(int fd, void* buf, size_t len, off_t off) {
  size_t done = 0;
  while (done < len) {
    ssize_t n =
        ::pread(fd, static_cast<uint8_t*>(buf) + done, len - done, off + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool StartsWithBytes(const std::string& path, const char* magic, size_t len) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[16] = {};
  const bool ok = len <= sizeof head && ReadSome(fd, head, len, 0) == static_cast<ssize_t>(len) &&
                  std::memcmp(head, magic, len) == 0;
  ::close(fd);
  return ok;
}

// The kind that the first bytes of a file (and the last 512 of it) show; kRaw when
// none. *unsupported is set for kinds that cannot be read here.
ImageKind KindOfContent(const uint8_t* head, size_t headLen, const uint8_t* tail, size_t tailLen,
                        std::string* unsupported) {
  auto at = [&](const char* magic, size_t len) {
    return headLen >= len && std::memcmp(head, magic, len) == 0;
  };
  if (at("EVF\x09\x0d\x0a\xff\x00", 8)) return ImageKind::kEwf;
  if (at("LVF\x09\x0d\x0a\xff\x00", 8) || at("LEF2\x0d\x0a\x81\x00", 8)) {
    *unsupported = "a logical evidence file holds files, not a disk";
    return ImageKind::kEwf;
  }
  if (at("EVF2\x0d\x0a\x81\x00", 8)) {
    *unsupported = "EWF version 2 (Ex01) cannot be read with this libewf";
    return ImageKind::kEwf;
  }
  if (at("vhdxfile", 8) || at("conectix", 8)) return ImageKind::kVhd;
  if (at("KDMV", 4) || at("COWD", 4) || at("# Disk DescriptorFile", 21)) return ImageKind::kVmdk;
  if (at("QFI\xfb", 4)) return ImageKind::kQcow;
  // A fixed VHD is the raw disk followed by its footer.
  if (tailLen == 512 && std::memcmp(tail, "conectix", 8) == 0) return ImageKind::kVhd;
  return ImageKind::kRaw;
}

}  // namespace

const char* ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kRaw: return "raw";
    case ImageKind::kSplitRaw: return "split raw";
    case ImageKind::kEwf: return "E01";
    case ImageKind::kVhd: return "VHD/VHDX";
    case ImageKind::kVmdk: return "VMDK";
    case ImageKind::kQcow: return "qcow2";
  }
  return "?";
}

namespace {

// The kind that the content of the file at path shows (kRaw for a block device, which
// is read as it stands); false with *error when it cannot be read or shows a kind that
// cannot be read here.
bool DetectContentKind(const std::string& path, ImageKind* kind, ImageError* error) {
  *kind = ImageKind::kRaw;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = {ImageProblem::kCannotOpen, path, {}, errno};
    return false;
  }
  struct stat st {};
  uint8_t head[32] = {}, tail[512] = {};
  ssize_t h = -1, t = 0;
  if (::fstat(fd, &st) == 0) {
    h = ReadSome(fd, head, sizeof head, 0);
    if (h >= 0 && S_ISREG(st.st_mode) && st.st_size >= 1024)
      t = ReadSome(fd, tail, sizeof tail, st.st_size - 512);
  }
  const int e = errno;
  ::close(fd);
  if (h < 0 || t < 0) {
    *error = {ImageProblem::kCannotOpen, path, {}, e};
    return false;
  }
  if (!S_ISREG(st.st_mode)) return true;
  std::string unsupported;
  *kind = KindOfContent(head, static_cast<size_t>(h), tail, static_cast<size_t>(t), &unsupported);
  if (!unsupported.empty()) {
    *error = {ImageProblem::kUnsupported, path, unsupported, 0};
    return false;
  }
  return true;
}

}  // namespace

bool DetectImageKind(const std::string& path, ImageKind* kind, ImageError* error) {
  if (!DetectContentKind(path, kind, error)) return false;
  if (*kind != ImageKind::kRaw || !FileExists(path)) return true;
  const std::vector<std::string> pieces = SplitRawPieces(path);
  if (pieces.empty()) return true;
  // The pieces of a split container are no raw disk.
  if (pieces[0] != path) {
    ImageKind firstKind = ImageKind::kRaw;
    ImageError ignored;
    if (!DetectContentKind(pieces[0], &firstKind, &ignored) || firstKind != ImageKind::kRaw)
      return true;
  }
  *kind = ImageKind::kSplitRaw;
  return true;
}

namespace {
std::unique_ptr<SectorSource> OpenWithLibrary(const std::string& path, ImageKind kind,
                                              std::vector<std::string>* files, ImageError* error,
                                              bool* direct, size_t* cacheBlock) {
  switch (kind) {
    case ImageKind::kEwf: return OpenEwf(path, files, error, cacheBlock);
    case ImageKind::kVhd: return OpenVhdi(path, files, error, direct);
    case ImageKind::kVmdk: return OpenVmdk(path, files, error, direct);
    case ImageKind::kQcow: return OpenQcow(path, files, error, direct);
    default: return nullptr;
  }
}
}  // namespace

std::unique_ptr<SectorSource> OpenImageSource(const std::string& path, ImageKind kind,
                                              std::vector<std::string>* files, ImageError* error) {
  ImageError scratch;
  if (!error) error = &scratch;
  std::vector<std::string> scratchFiles;
  if (!files) files = &scratchFiles;
  files->clear();
  switch (kind) {
    case ImageKind::kRaw: {
      int e = 0;
      auto src = OpenFileSource(path, 0, 0, &e);
      if (!src)
        *error = {
            e == ENOENT ? ImageProblem::kMissingFile : ImageProblem::kCannotOpen, path, {}, e};
      else
        files->push_back(path);
      return src;
    }
    case ImageKind::kSplitRaw: {
      std::vector<std::string> pieces = SplitRawPieces(path);
      if (pieces.empty()) {
        *error = {ImageProblem::kMissingFile, path, "the pieces of the split image", ENOENT};
        return nullptr;
      }
      auto src = OpenConcatenatedSource(pieces, error);
      if (src) *files = pieces;
      return src;
    }
    case ImageKind::kEwf:
    case ImageKind::kVhd:
    case ImageKind::kVmdk:
    case ImageKind::kQcow: {
      bool direct = false;
      size_t cacheBlock = BlockCache::kMaxBlock;
      std::unique_ptr<SectorSource> src =
          OpenWithLibrary(path, kind, files, error, &direct, &cacheBlock);
      if (!src) return nullptr;
      if (direct || !src->CheapBytes()) return src;
      return std::make_unique<BlockCache>(
          std::move(src), cacheBlock,
          kind == ImageKind::kEwf ? BlockCache::kEwfBytes : BlockCache::kBytes);
    }
  }
  *error = {ImageProblem::kUnsupported, path, "unknown image kind", 0};
  return nullptr;
}

std::unique_ptr<SectorSource> MakeWindowSource(std::unique_ptr<SectorSource> inner, uint64_t offset,
                                               uint64_t length) {
  if (!inner) return nullptr;
  const uint64_t total = inner->Size();
  if (offset > total) return nullptr;
  uint64_t size = total - offset;
  if (length != 0 && length < size) size = length;
  return std::make_unique<WindowSource>(std::move(inner), offset, size);
}

}  // namespace tvo
