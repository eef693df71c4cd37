#include "fs/ntfs/ntfs_recover.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "fs/ntfs/attribute_list.h"
#include "fs/ntfs/attributes.h"
#include "fs/ntfs/file_data.h"
#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/mft.h"
#include "os/output_files.h"

namespace tvo {

namespace {

using namespace ntfs;

// Data sectors are read in requests of up to this many bytes.
constexpr size_t kCopyChunkBytes = 1 << 20;

using enum RecoverBase;

// Writes the output file front to back; holes are skipped with lseek and the
// file's end set with ftruncate, so that the file stays sparse where the target
// allows it (elsewhere the zeros are written).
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
    if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0) {
      pos_ += n;
      return true;
    }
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
  uint64_t Pos() const { return pos_; }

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
  uint64_t pos_ = 0;  // the file position
  uint64_t end_ = 0;  // the end of what was written
};

// The largest compression unit decompressed (16 clusters of 64 KiB).
constexpr uint64_t kMaxUnitBytes = 1 << 20;
constexpr uint16_t kDefaultCompressionUnit = 4;  // 16 clusters

// Copies non-resident data: extents in VCN order, compression units decompressed.
class DataWriter {
 public:
  DataWriter(VolumeScan& scan, int fd, const VolumeInfo& v, const FileData& d)
      : scan_(scan),
        out_(fd),
        d_(d),
        bps_(v.bytesPerSector),
        bpc_(uint64_t{v.bytesPerSector} * v.sectorsPerCluster) {
    if (SectorSource* src = scan.Source()) volumeBytes_ = src->Size();
  }

  RecoverBase Run() {
    if (bps_ == 0 || bpc_ == 0) return kDamagedData;
    const AttributeHeader& h = d_.header;
    uint64_t initialized = h.initializedSize;
    // No file holds more data than its volume: a larger initialized size is damage,
    // and copying stops at the volume's size.
    bool damaged = d_.damaged;
    if (initialized > volumeBytes_) {
      initialized = volumeBytes_ / bps_ * bps_;
      damaged = true;
    }
    const bool compressed = (h.flags & kAttrFlagCompressed) != 0;
    // Files flagged sparse or compressed end at their data size, zeros after the
    // initialized size; the others at their initialized size.
    const bool holes = compressed || (h.flags & kAttrFlagSparse) != 0;
    if (initialized == 0 && !holes) return d_.incomplete ? kIncompleteData : kRecovered;
    const RecoverBase r = compressed ? CopyUnits(initialized) : CopyExtents(initialized);
    if (r != kRecovered) return r;
    if (out_.Pos() < initialized) {
      // The runs end before the initialized size.
      if (!d_.incomplete) return kDamagedData;
      if (!out_.Hole(initialized - out_.Pos())) return kShortWrite;
    }
    // A sparse or compressed file reads as zeros from its initialized size to its end.
    // (The data size is bounded by the allocated size, which the runs cover.)
    uint64_t mapped = 0;
    if (!d_.extents.empty() &&
        __builtin_mul_overflow(d_.extents.back().vcn + d_.extents.back().length, bpc_, &mapped))
      mapped = UINT64_MAX;
    const uint64_t end =
        holes ? std::max({std::min({h.dataSize, h.allocatedSize, mapped}), initialized, out_.Pos()})
              : out_.Pos();
    if (!out_.Finish(end)) return kShortWrite;
    if (d_.incomplete || lost_) return kIncompleteData;
    return damaged ? kDamagedData : kRecovered;
  }

 private:
  // The bytes of clusters [lcn, lcn + clusters) lie on the volume.
  bool OnVolume(uint64_t lcn, uint64_t clusters, uint64_t* byte) const {
    uint64_t len = 0, end = 0;
    return !__builtin_mul_overflow(lcn, bpc_, byte) &&
           !__builtin_mul_overflow(clusters, bpc_, &len) &&
           !__builtin_add_overflow(*byte, len, &end) && end <= volumeBytes_;
  }

  // Reads n bytes at byte into the output: large requests, and sector by sector
  // after one fails so that everything before a bad sector is kept.
  RecoverBase CopyFromDisk(uint64_t byte, uint64_t n) {
    // As large as the request needs, up to kCopyChunkBytes: most files are small.
    const uint64_t need =
        std::min<uint64_t>((n + bps_ - 1) / bps_, std::max<size_t>(kCopyChunkBytes / bps_, 1)) *
        bps_;
    if (chunk_.size() < need) chunk_.resize(need);
    while (n > 0) {
      const uint64_t sectors = std::min<uint64_t>((n + bps_ - 1) / bps_, chunk_.size() / bps_);
      const uint64_t take = std::min(n, sectors * bps_);
      if (sectors > 1 && ReadVolumeBytes(scan_, byte, chunk_.data(), sectors * bps_)) {
        if (!out_.Write(chunk_.data(), take)) return kShortWrite;
      } else {
        for (uint64_t s = 0; s < sectors; ++s) {
          if (!ReadVolumeBytes(scan_, byte + s * bps_, chunk_.data(), bps_)) return kNtfsNoData;
          const uint64_t k = std::min<uint64_t>(bps_, take - s * bps_);
          if (!out_.Write(chunk_.data(), k)) return kShortWrite;
        }
      }
      byte += take;
      n -= take;
    }
    return kRecovered;
  }

  RecoverBase CopyExtents(uint64_t initialized) {
    for (const DataExtent& e : d_.extents) {
      uint64_t at = 0, len = 0;
      if (__builtin_mul_overflow(e.vcn, bpc_, &at) || __builtin_mul_overflow(e.length, bpc_, &len))
        return kDamagedData;
      if (at >= initialized) break;
      // A missing piece of the run list (incomplete data) reads as zeros.
      if (at > out_.Pos() && !out_.Hole(at - out_.Pos())) return kShortWrite;
      const uint64_t n = std::min(len, initialized - at);
      if (e.sparse) {
        if (!out_.Hole(n)) return kShortWrite;
        continue;
      }
      // What lies past the volume's end cannot be read: copied up to there, result 3.
      uint64_t byte = 0;
      if (__builtin_mul_overflow(e.lcn, bpc_, &byte) || byte >= volumeBytes_) return kNtfsNoData;
      const uint64_t onVolume = std::min(n, volumeBytes_ - byte);
      if (const RecoverBase r = CopyFromDisk(byte, onVolume); r != kRecovered) return r;
      if (onVolume < n) return kNtfsNoData;
    }
    return kRecovered;
  }

  // Reads the clusters of unit u that lie on the disk into in_; counts the clusters
  // that are sparse and those that no run maps.
  RecoverBase GatherUnit(uint64_t firstVcn, uint64_t clusters, uint64_t* stored,
                         uint64_t* missing) {
    *stored = *missing = 0;
    const auto& ex = d_.extents;
    auto it = std::upper_bound(ex.begin(), ex.end(), firstVcn, [](uint64_t v, const DataExtent& e) {
      return v < e.vcn + e.length;
    });
    uint64_t vcn = firstVcn;
    const uint64_t endVcn = firstVcn + clusters;
    for (; vcn < endVcn && it != ex.end() && it->vcn < endVcn; ++it) {
      if (it->vcn > vcn) {
        *missing += it->vcn - vcn;
        vcn = it->vcn;
      }
      const uint64_t n = std::min(endVcn, it->vcn + it->length) - vcn;
      if (!it->sparse) {
        uint64_t byte = 0;
        if (!OnVolume(it->lcn + (vcn - it->vcn), n, &byte)) return kNtfsNoData;
        if (!ReadVolumeBytes(scan_, byte, in_.data() + *stored * bpc_, n * bpc_))
          return kNtfsNoData;
        *stored += n;
      }
      vcn += n;
    }
    *missing += endVcn - vcn;
    return kRecovered;
  }

  RecoverBase CopyUnits(uint64_t initialized) {
    const uint16_t cu =
        d_.header.compressionUnit ? d_.header.compressionUnit : kDefaultCompressionUnit;
    if (cu > 16) return kCompressed;
    const uint64_t clusters = uint64_t{1} << cu;
    uint64_t unitBytes = 0;
    if (__builtin_mul_overflow(clusters, bpc_, &unitBytes) || unitBytes > kMaxUnitBytes)
      return kCompressed;
    in_.assign(unitBytes, 0);
    unit_.assign(unitBytes, 0);
    for (uint64_t u = 0; u * unitBytes < initialized; ++u) {
      const uint64_t want = std::min(unitBytes, initialized - u * unitBytes);
      uint64_t stored = 0, missing = 0;
      if (const RecoverBase r = GatherUnit(u * clusters, clusters, &stored, &missing);
          r != kRecovered)
        return r;
      if (missing != 0) {
        // Clusters that no run maps: of a missing extension record, or past a run
        // list that ends early.
        if (!d_.incomplete) return kDamagedData;
        lost_ = true;
        if (!out_.Hole(want)) return kShortWrite;
        continue;
      }
      if (stored == 0) {
        if (!out_.Hole(want)) return kShortWrite;
        continue;
      }
      const uint8_t* data = in_.data();
      if (stored < clusters) {
        if (DecompressLznt1(std::span<const uint8_t>(in_.data(), stored * bpc_), unit_) != kLznt1Ok)
          return kCompressed;
        data = unit_.data();
        if (std::all_of(unit_.begin(), unit_.begin() + want, [](uint8_t b) { return b == 0; })) {
          if (!out_.Hole(want)) return kShortWrite;
          continue;
        }
      }
      if (!out_.Write(data, want)) return kShortWrite;
    }
    return kRecovered;
  }

  VolumeScan& scan_;
  OutputWriter out_;
  const FileData& d_;
  uint64_t bps_, bpc_;
  uint64_t volumeBytes_ = 0;
  bool lost_ = false;
  std::vector<uint8_t> chunk_, in_, unit_;
};

}  // namespace

std::optional<RecoverBase> NtfsRecovery::Prepare(const FoundEntry& entry, const VolumeInfo& v) {
  volume_ = &v;
  record_.clear();
  sector_.clear();
  try {
    record_.assign(v.mftRecordSize, 0);
  } catch (const std::bad_alloc&) {
    return kNtfsRecordBuffer;
  }
  try {
    sector_.assign(std::max<size_t>(v.bytesPerSector, 1), 0);
  } catch (const std::bad_alloc&) {
    record_ = {};
    return kNtfsSectorBuffer;
  }
  // The record is located through the map of the last scan, which must be this
  // volume's.
  const MftMap& map = GetMftMap(scan_);
  uint64_t sector = 0;
  if (record_.empty() || map.recordSize != v.mftRecordSize ||
      map.bytesPerSector != v.bytesPerSector ||
      !ReadMftRecord(scan_, entry.mftRecordNumber, record_, &sector)) {
    record_ = {};
    sector_ = {};
    return kReadError;
  }
  recordNumber_ = entry.mftRecordNumber;
  LoadRecordHeader(ctx_, record_);
  ApplyFixups(ctx_, record_);  // the record is used whether or not the repair succeeds
  ctx_.attrCursor = ctx_.header.firstAttribute;
  return std::nullopt;
}

RecoverBase NtfsRecovery::Copy(int fd) {
  const RecoverBase result = CopyData(fd);
  record_ = {};
  sector_ = {};
  return result;
}

RecoverBase NtfsRecovery::CopyData(int fd) {
  if (record_.empty() || !volume_) return kNtfsNoData;
  const std::span<const uint8_t> rec(record_);
  FileData d;
  if (FindAttribute(ctx_, rec, kAttrAttributeList)) {
    ListedFile f;
    if (!ReadListedFile(scan_, ctx_, rec, recordNumber_, &f)) return kDamagedData;
    d = std::move(f.data);
    if (!d.found) return d.incomplete ? kIncompleteData : kNtfsNoData;
  } else {
    d = SingleRecordData(ctx_, rec);
    if (!d.found) return kNtfsNoData;
  }
  if (d.header.flags & kAttrFlagEncrypted) return kEncrypted;
  if (d.resident) {
    if (d.damaged) return kDamagedData;
    if (!WriteAll(fd, d.residentValue.data(), d.residentValue.size())) return kShortWrite;
    return d.incomplete ? kIncompleteData : kRecovered;
  }
  if (d.damaged && d.extents.empty()) return kDamagedData;
  DataWriter w(scan_, fd, *volume_, d);
  return w.Run();
}

}  // namespace tvo
