/*
 * Answers which stretches of a sparse VMDK hold data from the image's own grain directory and
 * tables, while reads, sizes and hints pass straight to the library's source. WithVmdkGrainHoles
 * checks the header, loads the whole directory and hands it, with a second file descriptor, to the
 * wrapper; when a check fails the library's source comes back as it was. Grain tables are read
 * later, when a grain in them is first asked about, and kept in a bounded cache. Whatever the
 * tables leave in doubt counts as data.
 */
#include "io/containers/vmdk_grain_holes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "io/byte_reader.h"
#include "io/containers/vmdk_layout.h"
#include "io/table_holes.h"

namespace tvo {

namespace {

class VmdkGrainHoles final : public SectorSource {
 public:
  VmdkGrainHoles(std::unique_ptr<SectorSource> library, int fd, uint64_t fileSize,
                 uint64_t grainBytes, uint32_t perTable, std::vector<uint32_t> directory)
      : library_(std::move(library)),
        fd_(fd),
        fileSize_(fileSize),
        grainBytes_(grainBytes),
        perTable_(perTable),
        directory_(std::move(directory)),
        tables_(directory_.size()) {}
  ~VmdkGrainHoles() override { ::close(fd_); }

  uint32_t SectorSize() const override { return library_->SectorSize(); }
  uint64_t Size() const override { return library_->Size(); }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    return library_->ReadAt(off, buf, len);
  }
  void WillRead(uint64_t off, uint64_t len) override { library_->WillRead(off, len); }
  bool CheapBytes() const override { return library_->CheapBytes(); }
  bool DecodesAhead() const override { return library_->DecodesAhead(); }

  // A grain the tables say is not stored reads as zeros.
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    // The first test settles a whole table from its directory entry without reading it; the second
    // looks at one grain and may load its table.
    StretchOfData(
        off, Size(), grainBytes_, perTable_,
        [&](uint64_t t) { return t < directory_.size() && directory_[t] == vmdk::kNotStored; },
        [&](uint64_t g) { return NotStored(g); }, begin, end);
  }

 private:
  static constexpr size_t kTablesHeld = 2048;  // 4 MiB of tables of 512 entries

  // True only when the grain's entry says so; a table that cannot be read, or lies
  // outside the file, says nothing.
  bool NotStored(uint64_t grain) {
    // With 512 entries per table, grain 1000 is entry 488 of table 1.
    const uint64_t t = grain / perTable_;
    if (t >= directory_.size()) return false;
    if (directory_[t] == vmdk::kNotStored) return true;
    const std::vector<uint32_t>* table = Table(t);
    return table && (*table)[grain % perTable_] == vmdk::kNotStored;
  }

  // The pointer holds only until a later call empties the cache, so use it at once. A failed read
  // is not remembered: the next call tries again.
  const std::vector<uint32_t>* Table(uint64_t t) {
    std::vector<uint32_t>& held = tables_[t];
    if (!held.empty()) return &held;
    const uint64_t at = uint64_t{directory_[t]} * 512;
    const uint64_t bytes = uint64_t{perTable_} * 4;
    // Comparing at first keeps the subtraction from wrapping below zero.
    if (at > fileSize_ || bytes > fileSize_ - at) return nullptr;
    if (heldCount_ >= kTablesHeld) {  // let the tables go and read them again as needed
      // Swapping with an empty vector gives the memory back, which clear() would not. tables_
      // itself keeps its length, so held still refers to its slot.
      for (auto& h : tables_) std::vector<uint32_t>().swap(h);
      heldCount_ = 0;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (!ReadExactlyAt(fd_, raw.data(), raw.size(), at)) return nullptr;
    const ByteReader r(raw.data(), raw.size());
    // Filled only after the read succeeded, because a table that is not empty counts as read.
    held.resize(perTable_);
    for (uint32_t i = 0; i < perTable_; ++i) r.Get(size_t{i} * 4, &held[i]);
    ++heldCount_;
    return &held;
  }

  std::unique_ptr<SectorSource> library_;
  int fd_;
  uint64_t fileSize_;
  uint64_t grainBytes_;
  uint32_t perTable_;
  std::vector<uint32_t> directory_;
  // Must stay declared after directory_, whose size sets its length in the constructor.
  std::vector<std::vector<uint32_t>> tables_;  // empty: not read
  size_t heldCount_ = 0;
};

}  // namespace

std::unique_ptr<SectorSource> WithVmdkGrainHoles(std::unique_ptr<SectorSource> library,
                                                 const std::string& path) {
  if (!library) return library;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return library;
  // For the refusals below: closes our descriptor and gives the library's source back. It moves
  // library out, so each use must return at once.
  auto keep = [&] {
    ::close(fd);
    return std::move(library);
  };
  struct stat st {};
  uint8_t h[vmdk::kHeaderBytes] = {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < sizeof h || !ReadExactlyAt(fd, h, sizeof h, 0))
    return keep();
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  const ByteReader r(h, sizeof h);
  uint32_t magic = 0, version = 0, flags = 0, perTable = 0;
  uint64_t capacity = 0, grain = 0, gd = 0;
  r.Get(vmdk::kHeaderMagic, &magic);
  r.Get(vmdk::kHeaderVersion, &version);
  r.Get(vmdk::kHeaderFlags, &flags);
  r.Get(vmdk::kHeaderCapacity, &capacity);
  r.Get(vmdk::kHeaderGrainSize, &grain);
  r.Get(vmdk::kHeaderGtesPerGt, &perTable);
  r.Get(vmdk::kHeaderGdOffset, &gd);
  // Grains of 4 KiB to 1 MiB, tables of up to 4,096 entries, a disk the library
  // reads at the same size.
  if (magic != vmdk::kMagic || version < 1 || version > 3 ||
      (flags & (vmdk::kFlagCompressed | vmdk::kFlagMarkers)) || grain < 8 || grain > 2048 ||
      perTable == 0 || perTable > 4096 || capacity == 0 || capacity > (UINT64_MAX >> 10) ||
      capacity * 512 != library->Size())
    return keep();
  const uint64_t grainBytes = grain * 512;
  const uint64_t span = grain * perTable;  // sectors one table maps
  // Rounds up for a last, partly used table. Grains of 128 sectors and 512 entries give a span of
  // 65,536 sectors, so a disk of 100,000 sectors needs 2 entries.
  const uint64_t entries = capacity / span + (capacity % span != 0);
  // The limit on entries caps the directory at 16 MiB. gd is compared in sectors, before it is
  // multiplied, so a huge value cannot overflow; kGdAtEnd is refused here too.
  if (entries > (uint64_t{1} << 22) || gd > fileSize / 512 || entries * 4 > fileSize - gd * 512)
    return keep();
  std::vector<uint8_t> raw(static_cast<size_t>(entries * 4));
  if (!ReadExactlyAt(fd, raw.data(), raw.size(), gd * 512)) return keep();
  std::vector<uint32_t> directory(static_cast<size_t>(entries));
  const ByteReader d(raw.data(), raw.size());
  for (size_t i = 0; i < directory.size(); ++i) d.Get(i * 4, &directory[i]);
  // From here the wrapper owns fd and closes it in its destructor.
  return std::make_unique<VmdkGrainHoles>(std::move(library), fd, fileSize, grainBytes, perTable,
                                          std::move(directory));
}

}  // namespace tvo
