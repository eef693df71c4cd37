#include "io/containers/vmdk_sparse_source.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "io/byte_reader.h"
#include "io/containers/vmdk_layout.h"
#include "io/table_holes.h"

namespace tvo {

namespace {

constexpr uint64_t kMaxDescriptorBytes = 64 * 1024;
constexpr uint64_t kMaxDirectoryEntries = uint64_t{1} << 22;

struct SparseGeometry {
  uint64_t capacity = 0;  // sectors
  uint64_t grainSectors = 0;
  uint32_t perTable = 0;
  uint64_t gdSector = 0;
  bool compressed = false;
  bool zeroedGrains = false;
};

// What the embedded descriptor says: one sparse extent of the disk's size, no parent,
// a kind of image whose only file is this one.
bool DescriptorIsOneSparseFile(int fd, uint64_t fileSize, const ByteReader& r, uint64_t capacity) {
  const uint64_t at = r.U64(vmdk::kHeaderDescriptorOffset);
  const uint64_t sectors = r.U64(vmdk::kHeaderDescriptorSize);
  if (at == 0 || sectors == 0 || sectors > kMaxDescriptorBytes / 512 || at > fileSize / 512 ||
      sectors * 512 > fileSize - at * 512)
    return false;
  std::string text(static_cast<size_t>(sectors * 512), '\0');
  if (!ReadExactlyAt(fd, text.data(), text.size(), at * 512)) return false;
  text.resize(std::strlen(text.c_str()));
  std::istringstream lines(text);
  std::string line, createType;
  int extents = 0;
  bool extentFits = false, parentless = false;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.rfind("createType=", 0) == 0) createType = line.substr(11);
    if (line.rfind("parentCID=", 0) == 0) parentless = line.substr(10) == "ffffffff";
    std::istringstream words(line);
    std::string access, size, type;
    if (!(words >> access >> size >> type)) continue;
    if (access != "RW" && access != "RDONLY" && access != "NOACCESS") continue;
    ++extents;
    extentFits = type == "SPARSE" && size == std::to_string(capacity);
  }
  return extents == 1 && extentFits && parentless &&
         (createType == "\"monolithicSparse\"" || createType == "\"streamOptimized\"");
}

bool ReadGeometry(int fd, uint64_t fileSize, SparseGeometry* g) {
  uint8_t h[vmdk::kHeaderBytes] = {};
  if (fileSize < sizeof h || !ReadExactlyAt(fd, h, sizeof h, 0)) return false;
  ByteReader r(h, sizeof h);
  const uint32_t flags = r.U32(vmdk::kHeaderFlags);
  const uint32_t version = r.U32(vmdk::kHeaderVersion);
  g->capacity = r.U64(vmdk::kHeaderCapacity);
  g->grainSectors = r.U64(vmdk::kHeaderGrainSize);
  g->perTable = r.U32(vmdk::kHeaderGtesPerGt);
  g->gdSector = r.U64(vmdk::kHeaderGdOffset);
  g->compressed = (flags & vmdk::kFlagCompressed) != 0;
  g->zeroedGrains = (flags & vmdk::kFlagZeroedGrains) != 0;
  // Grains of 4 KiB to 1 MiB, tables of up to 4,096 entries; grains deflated exactly
  // when they carry markers.
  if (r.U32(vmdk::kHeaderMagic) != vmdk::kMagic || version < 1 || version > 3 ||
      g->grainSectors < 8 || g->grainSectors > 2048 ||
      (g->grainSectors & (g->grainSectors - 1)) != 0 || g->perTable == 0 || g->perTable > 4096 ||
      g->capacity == 0 || g->capacity > (UINT64_MAX >> 10) ||
      g->compressed != ((flags & vmdk::kFlagMarkers) != 0) ||
      (g->compressed && r.U16(vmdk::kHeaderCompressAlgorithm) != vmdk::kCompressDeflate))
    return false;
  if (!DescriptorIsOneSparseFile(fd, fileSize, r, g->capacity)) return false;
  if (g->gdSector == vmdk::kGdAtEnd) {
    // The copy of the header at the end says where the directory went.
    uint8_t f[vmdk::kHeaderBytes] = {};
    if (fileSize < vmdk::kFooterFromEnd + sizeof h ||
        !ReadExactlyAt(fd, f, sizeof f, fileSize - vmdk::kFooterFromEnd))
      return false;
    const ByteReader fr(f, sizeof f);
    if (fr.U32(vmdk::kHeaderMagic) != vmdk::kMagic ||
        fr.U64(vmdk::kHeaderCapacity) != g->capacity ||
        fr.U64(vmdk::kHeaderGrainSize) != g->grainSectors ||
        fr.U32(vmdk::kHeaderGtesPerGt) != g->perTable)
      return false;
    g->gdSector = fr.U64(vmdk::kHeaderGdOffset);
  }
  return true;
}

class VmdkSparseSource final : public SectorSource {
 public:
  VmdkSparseSource(int fd, uint64_t fileSize, const SparseGeometry& g,
                   std::vector<uint32_t> directory)
      : fd_(fd),
        fileSize_(fileSize),
        g_(g),
        size_(g.capacity * 512),
        grainBytes_(g.grainSectors * 512),
        directory_(std::move(directory)),
        tables_(directory_.size()) {}
  ~VmdkSparseSource() override {
    ::close(fd_);
    if (inflater_) libdeflate_free_decompressor(inflater_);
  }

  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
      const uint64_t grain = off / grainBytes_;
      const uint64_t inside = off % grainBytes_;
      size_t n = static_cast<size_t>(std::min<uint64_t>(len, grainBytes_ - inside));
      const Where w = Locate(grain);
      switch (w.kind) {
        case Kind::kZeros: std::memset(p, 0, n); break;
        case Kind::kFile: {
          // Grains stored one after the other are read in one request.
          while (n < len) {
            const Where next = Locate(grain + (inside + n) / grainBytes_);
            if (next.kind != Kind::kFile || next.at != w.at + inside + n) break;
            n += static_cast<size_t>(std::min<uint64_t>(len - n, grainBytes_));
          }
          if (!ReadExactlyAt(fd_, p, n, w.at + inside)) return false;
          break;
        }
        case Kind::kDeflated: {
          const std::vector<uint8_t>* plain = Inflated(grain, w.at);
          if (!plain) return false;
          std::memcpy(p, plain->data() + inside, n);
          break;
        }
        case Kind::kBad: return false;
      }
      p += n;
      off += n;
      len -= n;
    }
    return true;
  }

  void WillRead(uint64_t off, uint64_t len) override {
    if (g_.compressed || off >= size_ || len == 0) return;
    const uint64_t end = off + std::min(len, size_ - off);
    while (off < end) {
      const uint64_t n = std::min(end - off, grainBytes_ - off % grainBytes_);
      const Where w = Locate(off / grainBytes_);
      if (w.kind == Kind::kFile)
        ::posix_fadvise(fd_, static_cast<off_t>(w.at + off % grainBytes_), static_cast<off_t>(n),
                        POSIX_FADV_WILLNEED);
      off += n;
    }
  }

  // A grain the tables say is not stored (or is zeros) reads as zeros.
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    StretchOfData(
        off, size_, grainBytes_, g_.perTable,
        [&](uint64_t t) { return t < directory_.size() && directory_[t] == vmdk::kNotStored; },
        [&](uint64_t grain) { return Locate(grain).kind == Kind::kZeros; }, begin, end);
  }

 private:
  static constexpr size_t kTablesHeld = 2048;  // 4 MiB of tables of 512 entries

  // kBad: the tables place the grain (or its table) outside the file, or its table
  // cannot be read.
  enum class Kind : uint8_t { kZeros, kFile, kDeflated, kBad };
  struct Where {
    Kind kind;
    uint64_t at = 0;  // kFile: the grain's first byte in the file; kDeflated: its marker's
  };

  Where Locate(uint64_t grain) {
    const uint64_t t = grain / g_.perTable;
    if (t >= directory_.size()) return {Kind::kBad};
    if (directory_[t] == vmdk::kNotStored) return {Kind::kZeros};
    const std::vector<uint32_t>* table = Table(t);
    if (!table) return {Kind::kBad};
    const uint32_t entry = (*table)[grain % g_.perTable];
    if (entry == vmdk::kNotStored || (entry == vmdk::kZeroedGrain && g_.zeroedGrains))
      return {Kind::kZeros};
    const uint64_t at = uint64_t{entry} * 512;
    if (at >= fileSize_) return {Kind::kBad};
    // A grain cut by the end of the file reads up to there; past it, the read fails.
    return {g_.compressed ? Kind::kDeflated : Kind::kFile, at};
  }

  const std::vector<uint32_t>* Table(uint64_t t) {
    std::vector<uint32_t>& held = tables_[t];
    if (!held.empty()) return &held;
    const uint64_t at = uint64_t{directory_[t]} * 512;
    const uint64_t bytes = uint64_t{g_.perTable} * 4;
    if (at > fileSize_ || bytes > fileSize_ - at) return nullptr;
    if (heldCount_ >= kTablesHeld) {  // let the tables go and read them again as needed
      for (auto& h : tables_) std::vector<uint32_t>().swap(h);
      heldCount_ = 0;
    }
    raw_.resize(static_cast<size_t>(bytes));
    if (!ReadExactlyAt(fd_, raw_.data(), raw_.size(), at)) return nullptr;
    const ByteReader r(raw_.data(), raw_.size());
    held.resize(g_.perTable);
    for (uint32_t i = 0; i < g_.perTable; ++i) held[i] = r.U32(size_t{i} * 4);
    ++heldCount_;
    return &held;
  }

  // The grain whose marker lies at `at`, inflated; the last one is kept, since the
  // engines read a grain a sector at a time. Null when its marker does not name the
  // grain, its data lies past the end of the file or does not inflate to the grain.
  const std::vector<uint8_t>* Inflated(uint64_t grain, uint64_t at) {
    if (inflatedGrain_ == grain) return &inflated_;
    inflatedGrain_ = UINT64_MAX;
    uint8_t m[vmdk::kMarkerBytes] = {};
    if (at > fileSize_ - sizeof m || !ReadExactlyAt(fd_, m, sizeof m, at)) return nullptr;
    const ByteReader r(m, sizeof m);
    const uint64_t stored = r.U32(vmdk::kMarkerSize);
    if (r.U64(vmdk::kMarkerLba) != grain * g_.grainSectors || stored == 0 ||
        stored > 2 * grainBytes_ + 1024 || stored > fileSize_ - at - sizeof m)
      return nullptr;
    deflated_.resize(static_cast<size_t>(stored));
    if (!ReadExactlyAt(fd_, deflated_.data(), deflated_.size(), at + sizeof m)) return nullptr;
    if (!inflater_) inflater_ = libdeflate_alloc_decompressor();
    if (!inflater_) return nullptr;
    // The last grain of a disk that is no whole number of grains may inflate shorter.
    const uint64_t want = std::min(grainBytes_, size_ - grain * grainBytes_);
    inflated_.assign(static_cast<size_t>(grainBytes_), 0);
    size_t got = 0;
    if (libdeflate_zlib_decompress(inflater_, deflated_.data(), deflated_.size(), inflated_.data(),
                                   inflated_.size(), &got) != LIBDEFLATE_SUCCESS ||
        got < want)
      return nullptr;
    inflatedGrain_ = grain;
    return &inflated_;
  }

  int fd_;
  uint64_t fileSize_;
  SparseGeometry g_;
  uint64_t size_;
  uint64_t grainBytes_;
  std::vector<uint32_t> directory_;
  std::vector<std::vector<uint32_t>> tables_;  // empty: not read
  size_t heldCount_ = 0;
  std::vector<uint8_t> raw_;
  libdeflate_decompressor* inflater_ = nullptr;  // made with the first deflated grain
  std::vector<uint8_t> deflated_, inflated_;
  uint64_t inflatedGrain_ = UINT64_MAX;
};

}  // namespace

std::unique_ptr<SectorSource> OpenVmdkSparse(const std::string& path, bool* compressed) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  SparseGeometry g;
  const uint64_t fileSize = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (!S_ISREG(st.st_mode) || !ReadGeometry(fd, fileSize, &g)) {
    ::close(fd);
    return nullptr;
  }
  const uint64_t perTableSectors = g.grainSectors * g.perTable;
  const uint64_t entries = g.capacity / perTableSectors + (g.capacity % perTableSectors != 0);
  if (entries > kMaxDirectoryEntries || g.gdSector == 0 || g.gdSector > fileSize / 512 ||
      entries * 4 > fileSize - g.gdSector * 512) {
    ::close(fd);
    return nullptr;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(entries * 4));
  if (!ReadExactlyAt(fd, raw.data(), raw.size(), g.gdSector * 512)) {
    ::close(fd);
    return nullptr;
  }
  std::vector<uint32_t> directory(static_cast<size_t>(entries));
  const ByteReader d(raw.data(), raw.size());
  for (size_t i = 0; i < directory.size(); ++i) directory[i] = d.U32(i * 4);
  *compressed = g.compressed;
  return std::make_unique<VmdkSparseSource>(fd, fileSize, g, std::move(directory));
}

}  // namespace tvo
