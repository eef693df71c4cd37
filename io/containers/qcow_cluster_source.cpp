#include "io/containers/qcow_cluster_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/byte_reader.h"
#include "io/containers/qcow_layout.h"
#include "io/table_holes.h"

namespace tvo {

namespace {

// What the header says of an image whose clusters we read; false when it is not one.
struct QcowGeometry {
  uint32_t clusterBits = 0;
  uint64_t size = 0;
  uint64_t l1Offset = 0;
  uint64_t l1Entries = 0;  // the entries that the disk's size needs
  bool zeroFlag = false;   // version 3: an L2 entry may mark its cluster as zeros
};

bool ReadGeometry(int fd, uint64_t fileSize, bool backed, QcowGeometry* g) {
  uint8_t h[qcow::kHeaderV3Bytes] = {};
  if (fileSize < qcow::kHeaderV2Bytes ||
      !ReadExactlyAt(fd, h, std::min<uint64_t>(sizeof h, fileSize), 0))
    return false;
  const ByteReader r(h, sizeof h);
  if (std::memcmp(h + qcow::kHeaderMagic, "QFI\xfb", 4) != 0) return false;
  const uint64_t version = qcow::BigEndian(r, qcow::kHeaderVersion, 4);
  if (version != 2 && version != 3) return false;
  if ((qcow::BigEndian(r, qcow::kHeaderBackingOffset, 8) != 0) != backed) return false;
  if (qcow::BigEndian(r, qcow::kHeaderCryptMethod, 4) != 0) return false;
  if (version == 3) {
    if (fileSize < qcow::kHeaderV3Bytes ||
        qcow::BigEndian(r, qcow::kHeaderLengthField, 4) < qcow::kHeaderV3Bytes)
      return false;
    // A corrupt mark, an external data file or subclusters: the library's to read.
    const uint64_t known = qcow::kFeatureDirty | qcow::kFeatureCompressionType;
    if (qcow::BigEndian(r, qcow::kHeaderIncompatible, 8) & ~known) return false;
  }
  g->clusterBits = static_cast<uint32_t>(qcow::BigEndian(r, qcow::kHeaderClusterBits, 4));
  if (g->clusterBits < qcow::kMinClusterBits || g->clusterBits > qcow::kMaxClusterBits)
    return false;
  g->size = qcow::BigEndian(r, qcow::kHeaderSize, 8);
  g->l1Offset = qcow::BigEndian(r, qcow::kHeaderL1Offset, 8);
  const uint64_t l1Size = qcow::BigEndian(r, qcow::kHeaderL1Size, 4);
  const uint64_t cluster = uint64_t{1} << g->clusterBits;
  const uint32_t spanBits = 2 * g->clusterBits - 3;  // disk bytes one L2 table maps
  const uint64_t need = (g->size >> spanBits) + ((g->size & ((uint64_t{1} << spanBits) - 1)) != 0);
  // The table a disk of this size needs, whole inside the file (4 M entries map
  // 128 TiB even with the smallest clusters).
  if (g->size == 0 || need == 0 || need > l1Size || need > (uint64_t{1} << 22) ||
      g->l1Offset % cluster != 0 || g->l1Offset > fileSize || need * 8 > fileSize - g->l1Offset)
    return false;
  g->l1Entries = need;
  g->zeroFlag = version == 3;
  return true;
}

class QcowClusterSource final : public SectorSource {
 public:
  QcowClusterSource(std::unique_ptr<SectorSource> library, std::unique_ptr<SectorSource> backing,
                    int fd, uint64_t fileSize, const QcowGeometry& g, std::vector<uint64_t> l1)
      : library_(std::move(library)),
        backing_(std::move(backing)),
        fd_(fd),
        fileSize_(fileSize),
        g_(g),
        cluster_(uint64_t{1} << g.clusterBits),
        l2Entries_(cluster_ / 8),
        l1_(std::move(l1)) {}
  ~QcowClusterSource() override { ::close(fd_); }

  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return g_.size; }

  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > g_.size || len > g_.size - off) return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
      const Where w = Locate(off);
      size_t n = static_cast<size_t>(std::min<uint64_t>(len, cluster_ - off % cluster_));
      switch (w.kind) {
        case Kind::kZeros: std::memset(p, 0, n); break;
        case Kind::kFile: {
          // Clusters stored one after the other are read in one request.
          uint64_t host = w.host + off % cluster_;
          while (n < len) {
            const Where next = Locate(off + n);
            if (next.kind != Kind::kFile || next.host != host + n) break;
            n += static_cast<size_t>(std::min<uint64_t>(len - n, cluster_));
          }
          if (!ReadExactlyAt(fd_, p, n, host)) return false;
          break;
        }
        case Kind::kLibrary:
          if (!library_->ReadAt(off, p, n)) return false;
          break;
        case Kind::kBacking:
          if (!ReadBacking(off, p, n)) return false;
          break;
        case Kind::kBad: return false;
      }
      p += n;
      off += n;
      len -= n;
    }
    return true;
  }

  void WillRead(uint64_t off, uint64_t len) override {
    if (off >= g_.size || len == 0) return;
    const uint64_t end = off + std::min(len, g_.size - off);
    while (off < end) {
      const uint64_t n = std::min(end - off, cluster_ - off % cluster_);
      const Where w = Locate(off);
      if (w.kind == Kind::kFile)
        ::posix_fadvise(fd_, static_cast<off_t>(w.host + off % cluster_), static_cast<off_t>(n),
                        POSIX_FADV_WILLNEED);
      off += n;
    }
  }

  // A cluster that is not stored, or marked as zeros, reads as zeros.
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    if (backing_) {  // what is not stored here is the backing file's: no hole is known
      SectorSource::DataAfter(off, begin, end);
      return;
    }
    StretchOfData(
        off, g_.size, cluster_, l2Entries_,
        [&](uint64_t t) { return t < l1_.size() && (l1_[t] & qcow::kOffsetMask) == 0; },
        [&](uint64_t c) { return Locate(c * cluster_).kind == Kind::kZeros; }, begin, end);
  }

 private:
  // kBad: the tables place the cluster outside the file (a file cut short, a damaged
  // entry): a read error of that cluster, never handed to the library, which would
  // read past its own buffers.
  // kBacking: not stored here, read from the backing file.
  enum class Kind : uint8_t { kZeros, kFile, kLibrary, kBacking, kBad };
  struct Where {
    Kind kind;
    uint64_t host = 0;  // kFile: where the cluster starts in the file
  };

  // A backing file shorter than the image reads as zeros past its end.
  bool ReadBacking(uint64_t off, uint8_t* p, size_t n) {
    const uint64_t have =
        off < backing_->Size() ? std::min<uint64_t>(n, backing_->Size() - off) : 0;
    if (have > 0 && !backing_->ReadAt(off, p, static_cast<size_t>(have))) return false;
    std::memset(p + have, 0, n - static_cast<size_t>(have));
    return true;
  }

  // Where the cluster holding disk byte off lies.
  Where Locate(uint64_t off) {
    const uint64_t c = off / cluster_;
    const uint64_t l1 = c / l2Entries_;
    if (l1 >= l1_.size()) return {Kind::kBad};
    const uint64_t table = l1_[l1] & qcow::kOffsetMask;
    if (table == 0) return {backing_ ? Kind::kBacking : Kind::kZeros};
    if (table >= fileSize_) return {Kind::kBad};
    const std::vector<uint8_t>* t = Table(table);
    if (!t) {
      // A table cut short by the end of the file, or unreadable, holds no cluster; one
      // that is not where a table may lie is the library's to judge, as before.
      return {table % cluster_ != 0 ? Kind::kLibrary : Kind::kBad};
    }
    const uint64_t entry = qcow::BigEndian(ByteReader(t->data(), t->size()),
                                           static_cast<size_t>((c % l2Entries_) * 8), 8);
    if (entry & qcow::kL2Compressed) {
      // The compressed bytes start at the host offset and take the sectors the entry
      // counts after the one it starts in; the last of them may be cut by the end of
      // the file, the first of them must lie inside it.
      const uint32_t offsetBits = 70 - g_.clusterBits;
      const uint64_t host = entry & ((uint64_t{1} << offsetBits) - 1);
      const uint64_t sectors = (entry >> offsetBits) & ((uint64_t{1} << (g_.clusterBits - 8)) - 1);
      if (host >= fileSize_ || (host / 512 + sectors) * 512 >= fileSize_) return {Kind::kBad};
      return {Kind::kLibrary};
    }
    if (entry & qcow::kL2ZeroCluster) return {g_.zeroFlag ? Kind::kZeros : Kind::kLibrary};
    const uint64_t host = entry & qcow::kOffsetMask;
    if (host == 0) return {backing_ ? Kind::kBacking : Kind::kZeros};  // not stored
    if (host >= fileSize_) return {Kind::kBad};
    // Inside a cluster: the library reads the cluster the offset falls in.
    if (host % cluster_ != 0) return {Kind::kLibrary};
    // A cluster cut by the end of the file reads up to there; past it, the read fails.
    return {Kind::kFile, host};
  }

  // The L2 table at file offset `at`, read when first needed; null when it lies
  // outside the file or cannot be read.
  const std::vector<uint8_t>* Table(uint64_t at) {
    for (const Held& h : held_)
      if (h.at == at) return &h.bytes;
    if (at % cluster_ != 0 || at > fileSize_ || cluster_ > fileSize_ - at) return nullptr;
    // At most 4 MiB of tables (two at least), whatever the cluster size.
    const size_t most = std::max<size_t>(2, static_cast<size_t>((uint64_t{4} << 20) / cluster_));
    Held& slot = held_.size() < most ? held_.emplace_back() : held_[nextEvict_++ % most];
    slot.at = UINT64_MAX;
    slot.bytes.resize(static_cast<size_t>(cluster_));
    if (!ReadExactlyAt(fd_, slot.bytes.data(), slot.bytes.size(), at)) return nullptr;
    slot.at = at;
    return &slot.bytes;
  }

  struct Held {
    uint64_t at = UINT64_MAX;
    std::vector<uint8_t> bytes;
  };

  std::unique_ptr<SectorSource> library_;
  std::unique_ptr<SectorSource> backing_;
  int fd_;
  uint64_t fileSize_;
  QcowGeometry g_;
  uint64_t cluster_;
  uint64_t l2Entries_;
  std::vector<uint64_t> l1_;
  std::vector<Held> held_;
  size_t nextEvict_ = 0;
};

}  // namespace

std::unique_ptr<SectorSource> WithOwnQcowClusters(std::unique_ptr<SectorSource> library,
                                                  const std::string& path,
                                                  std::unique_ptr<SectorSource> backing) {
  if (!library) return library;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return library;
  struct stat st {};
  QcowGeometry g;
  std::vector<uint8_t> raw;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !ReadGeometry(fd, static_cast<uint64_t>(st.st_size), backing != nullptr, &g) ||
      g.size != library->Size()) {
    ::close(fd);
    return library;
  }
  raw.resize(static_cast<size_t>(g.l1Entries * 8));
  if (!ReadExactlyAt(fd, raw.data(), raw.size(), g.l1Offset)) {
    ::close(fd);
    return library;
  }
  std::vector<uint64_t> l1(static_cast<size_t>(g.l1Entries));
  const ByteReader r(raw.data(), raw.size());
  for (size_t i = 0; i < l1.size(); ++i) l1[i] = qcow::BigEndian(r, i * 8, 8);
  return std::make_unique<QcowClusterSource>(std::move(library), std::move(backing), fd,
                                             static_cast<uint64_t>(st.st_size), g, std::move(l1));
}

}  // namespace tvo
