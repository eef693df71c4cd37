#include "io/containers/ewf_chunk_table.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "io/byte_reader.h"
#include "io/containers/ewf_layout.h"

namespace tvo {

namespace {

constexpr size_t kMaxSections = 1 << 20;        // per segment: the chain is followed no further
constexpr uint32_t kMaxTableEntries = 1 << 18;  // larger tables are left to the library
constexpr size_t kWindowBytes = 64 * 1024;

bool ReadExactly(int fd, void* buf, size_t len, uint64_t off) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n =
        ::pread(fd, static_cast<uint8_t*>(buf) + done, len - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint32_t Adler32(const uint8_t* data, size_t n, uint32_t adler) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n > 0) {
    const size_t run = std::min<size_t>(n, 5552);  // the sums cannot overflow within it
    for (size_t i = 0; i < run; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    data += run;
    n -= run;
  }
  return b << 16 | a;
}

EwfChunkTable::EwfChunkTable(const std::vector<std::string>& segments, uint64_t chunks)
    : names_(segments), fileSizes_(segments.size(), 0), chunks_(chunks) {
  for (size_t s = 0; s < names_.size(); ++s) {
    if (Fd(s) < 0) return;
    IndexSegment(s);
  }
  uint64_t total = 0;
  for (const Table& t : tables_) total += t.count;
  usable_ = chunks_ > 0 && total == chunks_;
}

EwfChunkTable::~EwfChunkTable() {
  if (fd_ >= 0) ::close(fd_);
  if (inflater_) libdeflate_free_decompressor(inflater_);
}

int EwfChunkTable::Fd(size_t segment) {
  if (segment == openSegment_) return fd_;
  if (fd_ >= 0) ::close(fd_);
  openSegment_ = SIZE_MAX;
  fd_ = ::open(names_[segment].c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) return -1;
  // A segment that has changed size since it was indexed is read no further.
  const auto size = static_cast<uint64_t>(st.st_size);
  if (fileSizes_[segment] != 0 && fileSizes_[segment] != size) {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  fileSizes_[segment] = size;
  openSegment_ = segment;
  return fd_;
}

// Follows the chain of section descriptors and notes each table section. A descriptor
// whose checksum fails ends the chain: what follows is not indexed.
void EwfChunkTable::IndexSegment(size_t segment) {
  const int fd = Fd(segment);
  const uint64_t fileSize = fileSizes_[segment];
  uint64_t at = ewf::kFileHeaderSize;
  uint64_t next = 0;
  for (const Table& t : tables_) next += t.count;
  for (size_t n = 0; n < kMaxSections && at + ewf::kDescriptorSize <= fileSize; ++n) {
    uint8_t d[ewf::kDescriptorSize];
    if (!ReadExactly(fd, d, sizeof d, at)) return;
    const ByteReader r(d, sizeof d);
    if (Adler32(d, ewf::kDescriptorChecksum) != r.U32(ewf::kDescriptorChecksum)) return;
    char type[ewf::kDescriptorTypeSize + 1] = {};
    std::memcpy(type, d + ewf::kDescriptorType, ewf::kDescriptorTypeSize);
    if (std::strcmp(type, "table") == 0) {
      uint8_t h[ewf::kTableHeaderSize];
      const uint64_t dataAt = at + ewf::kDescriptorSize;
      if (dataAt + sizeof h > fileSize || !ReadExactly(fd, h, sizeof h, dataAt)) return;
      const ByteReader hr(h, sizeof h);
      if (Adler32(h, ewf::kTableHeaderChecksum) != hr.U32(ewf::kTableHeaderChecksum)) return;
      Table t;
      t.segment = segment;
      t.section = at;
      t.firstChunk = next;
      t.count = hr.U32(ewf::kTableEntryCount);
      t.base = hr.U64(ewf::kTableBaseOffset);
      t.dataEnd = at;
      // A count the section cannot hold is taken as it stands: the table is then
      // found broken when it is loaded, and its chunks are left to the library.
      if (t.count == 0 || t.count > chunks_ - std::min(chunks_, next)) return;
      tables_.push_back(t);
      next += t.count;
    }
    if (std::strcmp(type, "table2") == 0 && !tables_.empty() && tables_.back().segment == segment &&
        tables_.back().copy == 0)
      tables_.back().copy = at;
    const uint64_t following = r.U64(ewf::kDescriptorNext);
    if (following <= at) return;  // "next" and "done" point at themselves
    at = following;
  }
}

bool EwfChunkTable::ReadEntries(const Table& t, uint64_t section, bool checked,
                                std::vector<uint32_t>* entries, uint64_t* base) {
  const uint64_t fileSize = fileSizes_[t.segment];
  const int fd = Fd(t.segment);
  uint8_t h[ewf::kTableHeaderSize];
  const uint64_t headerAt = section + ewf::kDescriptorSize;
  if (fd < 0 || headerAt + sizeof h > fileSize || !ReadExactly(fd, h, sizeof h, headerAt))
    return false;
  const ByteReader hr(h, sizeof h);
  if (Adler32(h, ewf::kTableHeaderChecksum) != hr.U32(ewf::kTableHeaderChecksum) ||
      hr.U32(ewf::kTableEntryCount) != t.count)
    return false;
  const uint64_t entriesAt = headerAt + ewf::kTableHeaderSize;
  const uint64_t bytes = uint64_t(t.count) * 4 + 4;
  if (entriesAt + bytes > fileSize) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  const ByteReader r(raw.data(), raw.size());
  if (!ReadExactly(fd, raw.data(), raw.size(), entriesAt) ||
      (checked && Adler32(raw.data(), raw.size() - 4) != r.U32(raw.size() - 4)))
    return false;
  entries->resize(t.count);
  for (uint32_t i = 0; i < t.count; ++i) (*entries)[i] = r.U32(size_t(i) * 4);
  *base = hr.U64(ewf::kTableBaseOffset);
  return true;
}

bool EwfChunkTable::Load(size_t index) {
  if (loaded_ == index) return true;
  Table& t = tables_[index];
  if (t.broken) return false;
  loaded_ = SIZE_MAX;
  places_.clear();
  const uint64_t fileSize = fileSizes_[t.segment];
  // The table, or its copy where the table's own checksum fails; where both fail, the
  // table's entries as they stand (every chunk read through them is checked by its own
  // checksum, and the library would read none of them).
  std::vector<uint32_t> entries;
  uint64_t base = t.base;
  if (t.count > kMaxTableEntries) {
    t.broken = true;
    return false;
  }
  if (!ReadEntries(t, t.section, true, &entries, &base) &&
      (t.copy == 0 || !ReadEntries(t, t.copy, true, &entries, &base))) {
    t.damaged = true;
    if (!ReadEntries(t, t.section, false, &entries, &base)) {
      t.broken = true;
      return false;
    }
  }
  places_.resize(t.count);
  for (uint32_t i = 0; i < t.count; ++i) {
    places_[i].offset = base + (entries[i] & ewf::kEntryOffsetMask);
    places_[i].compressed = (entries[i] & ewf::kEntryCompressed) != 0;
    // A chunk placed outside the file is lost whatever reads it.
    places_[i].outside = places_[i].offset < ewf::kFileHeaderSize || places_[i].offset >= fileSize;
  }
  // In a damaged table an entry out of order with its neighbours is one of the damaged
  // ones (the chunk it names is lost); the others keep their places.
  if (t.damaged) {
    uint64_t lastGood = 0;
    for (uint32_t i = 0; i < t.count; ++i) {
      Place& p = places_[i];
      if (p.outside) continue;
      const Place* next = i + 1 < t.count ? &places_[i + 1] : nullptr;
      const bool nextFits = next && !next->outside && next->offset > lastGood;
      if (p.offset <= lastGood || (nextFits && p.offset >= next->offset)) {
        p.outside = true;
        continue;
      }
      lastGood = p.offset;
    }
  }
  // Each chunk ends where the next one placed inside the file starts; the last one at
  // the table's section when it lies before it, else its end is not known.
  bool last = true;
  uint64_t end = 0;
  for (uint32_t i = t.count; i-- > 0;) {
    Place& p = places_[i];
    if (p.outside) continue;
    if (last) {
      last = false;
      p.size = t.dataEnd > p.offset && t.dataEnd <= fileSize ? t.dataEnd - p.offset : 0;
      end = p.offset;
      continue;
    }
    // Offsets that do not rise (as in segments past 2 GiB, whose offsets overflow) are
    // not guessed at: the whole table is left to the library.
    if (end <= p.offset) {
      places_.clear();
      t.broken = true;
      return false;
    }
    p.size = end - p.offset;
    end = p.offset;
  }
  loaded_ = index;
  return true;
}

const EwfChunkTable::Place* EwfChunkTable::PlaceOf(uint64_t c) {
  if (!usable_ || c >= chunks_) return nullptr;
  auto it = std::upper_bound(tables_.begin(), tables_.end(), c,
                             [](uint64_t x, const Table& t) { return x < t.firstChunk; });
  if (it == tables_.begin()) return nullptr;
  const size_t index = static_cast<size_t>(it - tables_.begin()) - 1;
  if (c - tables_[index].firstChunk >= tables_[index].count || !Load(index)) return nullptr;
  const Place& p = places_[c - tables_[index].firstChunk];
  return p.size > 0 || p.outside ? &p : nullptr;
}

bool EwfChunkTable::LibraryCannotRead(uint64_t c) {
  const Place* p = PlaceOf(c);
  return p && (p->outside || tables_[loaded_].damaged);
}

bool EwfChunkTable::Locate(uint64_t c, Stored* out) {
  const Place* p = PlaceOf(c);
  if (!p || p->outside) return false;
  out->size = p->size;
  out->compressed = p->compressed;
  return true;
}

bool EwfChunkTable::StoredBytes(uint64_t c, size_t maxBytes, std::vector<uint8_t>* out) {
  const Place* p = PlaceOf(c);
  if (!p || p->outside || p->size > maxBytes) return false;
  const size_t segment = tables_[loaded_].segment;
  const uint64_t offset = p->offset;
  const auto size = static_cast<size_t>(p->size);
  if (windowSegment_ != segment || offset < windowOffset_ ||
      offset + size > windowOffset_ + window_.size()) {
    // The chunks that follow are read with it (a place lies inside its file).
    const uint64_t end =
        std::min(fileSizes_[segment], offset + std::max<uint64_t>(kWindowBytes, size));
    windowSegment_ = SIZE_MAX;
    const int fd = Fd(segment);
    if (fd < 0 || end < offset + size) return false;
    window_.resize(static_cast<size_t>(end - offset));
    if (!ReadExactly(fd, window_.data(), window_.size(), offset)) return false;
    windowSegment_ = segment;
    windowOffset_ = offset;
  }
  const uint8_t* from = window_.data() + (offset - windowOffset_);
  out->assign(from, from + size);
  return true;
}

bool EwfChunkTable::ReadChunk(uint64_t c, uint8_t* out, size_t n) {
  const Place* p = PlaceOf(c);
  // A chunk stored larger than twice its length (plus a checksum) is not one.
  if (!p || p->outside || n == 0 || p->size > uint64_t(2) * n + 64) return false;
  const int fd = Fd(tables_[loaded_].segment);
  if (fd < 0) return false;
  const auto size = static_cast<size_t>(p->size);
  if (!p->compressed) {
    if (size != n + 4 || !ReadExactly(fd, out, n, p->offset)) return false;
    uint8_t sum[4];
    if (!ReadExactly(fd, sum, sizeof sum, p->offset + n)) return false;
    return libdeflate_adler32(1, out, n) == ByteReader(sum, sizeof sum).U32(0);
  }
  if (!inflater_) inflater_ = libdeflate_alloc_decompressor();
  stored_.resize(size);
  if (!inflater_ || !ReadExactly(fd, stored_.data(), size, p->offset)) return false;
  // It checks the stream's own Adler-32, and without a length asked back it fails
  // unless the chunk comes out exactly n bytes long.
  return libdeflate_zlib_decompress(inflater_, stored_.data(), size, out, n, nullptr) ==
         LIBDEFLATE_SUCCESS;
}

}  // namespace tvo
