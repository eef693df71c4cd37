#include "io/containers/vhd_source.h"

#include <fcntl.h>
#include <libvhdi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/byte_reader.h"
#include "io/containers/container_files.h"
#include "io/containers/vhd_layout.h"
#include "io/library_chain_source.h"

namespace tvo {

namespace {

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
            ReadExactlyAt(fd, footer, sizeof footer, fileSize - vhd::kFooterSize);
  const ByteReader f(footer, sizeof footer);
  ok = ok && std::memcmp(footer + vhd::kFooterCookie, "conectix", 8) == 0 &&
       vhd::BigEndian(f, vhd::kFooterDiskType, 4) == vhd::kDiskTypeDynamic &&
       vhd::BigEndian(f, vhd::kFooterCurrentSize, 8) == mediaSize;
  const uint64_t headerAt = vhd::BigEndian(f, vhd::kFooterDataOffset, 8);
  ok = ok && headerAt <= fileSize - vhd::kHeaderSize &&
       ReadExactlyAt(fd, header, sizeof header, headerAt);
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
  if (!ReadExactlyAt(fd, table.data(), table.size(), tableAt)) return false;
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
    return at <= static_cast<uint64_t>(INT64_MAX) - n && ReadExactlyAt(fd_, p, n, at);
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

}  // namespace

std::unique_ptr<SectorSource> OpenVhd(const std::string& path, std::vector<std::string>* files,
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

}  // namespace tvo
