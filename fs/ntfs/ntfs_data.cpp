#include "fs/ntfs/ntfs_data.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <vector>

#include "fs/ntfs/attribute_list.h"
#include "fs/ntfs/attributes.h"
#include "fs/ntfs/file_data.h"
#include "fs/ntfs/lznt1.h"

namespace tvo::ntfs {

namespace {

using enum RecoverBase;

// The largest compression unit decompressed (16 clusters of 64 KiB).
constexpr uint64_t kMaxUnitBytes = 1 << 20;
constexpr uint16_t kDefaultCompressionUnit = 4;  // 16 clusters

bool Mul(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_mul_overflow(a, b, r); }

// Bytes [offset, offset + length) of the file lie at byte `byte` of the volume.
// Between pieces the file reads as zeros (sparse runs, missing pieces).
struct Piece {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t byte = 0;
};

// What one compression unit reads as.
struct Unit {
  enum Kind { kData, kHole, kStop } kind = kHole;
  RecoverBase stop = kRecovered;  // kStop: why
  const uint8_t* data = nullptr;  // kData: its bytes
  uint64_t length = 0;            // bytes of the file in it
};

// The stretches of a file's bytes that read as zeros because they could not be read,
// each counted once however often it is read: [start, end) by start, none touching.
class LostStretches {
 public:
  void Add(uint64_t start, uint64_t end) {
    if (start >= end) return;
    auto it = stretches_.upper_bound(start);
    if (it != stretches_.begin() && std::prev(it)->second >= start) {
      --it;
      if (it->second >= end) return;
      start = it->first;
    }
    while (it != stretches_.end() && it->first <= end) {
      end = std::max(end, it->second);
      total_ -= it->second - it->first;
      it = stretches_.erase(it);
    }
    stretches_.emplace(start, end);
    total_ += end - start;
  }
  uint64_t Total() const { return total_; }
  const std::map<uint64_t, uint64_t>& All() const { return stretches_; }

 private:
  std::map<uint64_t, uint64_t> stretches_;
  uint64_t total_ = 0;
};

class NtfsFindData final : public FindData {
 public:
  NtfsFindData(NtfsVolume volume, uint8_t stream) : volume_(std::move(volume)), stream_(stream) {}

  // Reads and repairs the record; false (with the reason) when it cannot be had.
  bool Open(uint64_t record, RecoverBase* refused);

  uint64_t Size() const override { return size_; }
  Stretch StretchAt(uint64_t offset) override;
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  // Read to its end, the data tells first of sectors that could not be read, then of
  // compression units that did not decode (their bytes are zeros, the rest is there).
  RecoverBase Stop() const override {
    if (stopped_) return stop_;
    if (!reachedEnd_ && size_ != 0) return kRecovered;
    if (unreadSectors_) return kUnreadableParts;
    if (undecodedUnits_ && whole_ == kRecovered) return kDamagedData;
    return whole_;
  }
  uint64_t UnreadableBytes() const override { return lost_.Total(); }
  const LostStretches& Lost() const { return lost_; }

 private:
  enum class Layout { kNothing, kResident, kRuns, kUnits };

  void Describe(std::vector<uint8_t>& record, RecordContext& ctx, uint64_t number);
  void PlanRuns(const FileData& d);
  void PlanUnits(FileData& d);

  // The data stops at offset (for why); what lies before it can still be read.
  void StopAt(uint64_t offset, RecoverBase why) {
    if (offset <= stopAt_) {
      stopAt_ = offset;
      stop_ = why;
    }
  }
  // Nothing of the data can be had: it stops at its start.
  void StopAtStart(RecoverBase why) {
    layout_ = Layout::kNothing;
    size_ = 0;
    StopAt(0, why);
    stopped_ = true;
  }
  // Nothing to read, and nothing wrong: the whole is what.
  void Empty(RecoverBase what) {
    layout_ = Layout::kNothing;
    size_ = 0;
    whole_ = what;
  }

  Stretch RunStretch(uint64_t offset) const;
  Stretch UnitStretch(uint64_t offset);
  void ReadRuns(uint64_t offset, uint64_t length, uint8_t* out);
  const Unit& UnitAt(uint64_t u);
  Unit DecodeUnit(uint64_t u);
  RecoverBase GatherUnit(uint64_t firstVcn, uint64_t* stored, uint64_t* missing,
                         std::vector<uint64_t>* bad);
  // The bytes [volumeByte, volumeByte + length) of the volume, which hold the file's
  // bytes from offset on, lost the sectors bad.
  void NoteLostSectors(uint64_t offset, uint64_t volumeByte, uint64_t length,
                       const std::vector<uint64_t>& bad);

  NtfsVolume volume_;
  uint8_t stream_ = 0;  // 0 the file's own data, n its n-th named stream
  uint64_t bps_ = 0, bpc_ = 0;
  uint64_t volumeBytes_ = 0;
  Layout layout_ = Layout::kNothing;
  uint64_t size_ = 0;
  RecoverBase whole_ = kRecovered;  // what the whole comes to, read to its end
  uint64_t stopAt_ = UINT64_MAX;    // where the data stops (UINT64_MAX: it does not)
  RecoverBase stop_ = kRecovered;
  bool stopped_ = false;     // a read or a stretch met the stop
  bool reachedEnd_ = false;  // a read or a stretch reached the end
  bool incomplete_ = false;  // pieces of the runs are missing: their clusters read as zeros
  uint64_t initialized_ = 0;
  uint32_t sourceSector_ = 512;  // the source's sector: what one bad read costs
  LostStretches lost_;
  bool unreadSectors_ = false;   // some bytes are zeros for sectors that could not be read
  bool undecodedUnits_ = false;  // some are zeros for compression units that did not decode
  std::vector<uint64_t> bad_;    // the bad sectors of the read at hand
  // kResident
  std::vector<uint8_t> resident_;
  // kRuns: the pieces on the volume, in file order
  std::vector<Piece> pieces_;
  // kUnits: the runs, and the unit last decoded
  std::vector<DataExtent> extents_;
  uint64_t unitBytes_ = 0, unitClusters_ = 0;
  std::vector<uint8_t> in_, decoded_;
  uint64_t cachedUnit_ = UINT64_MAX;
  Unit cached_;
};

bool NtfsFindData::Open(uint64_t number, RecoverBase* refused) {
  std::vector<uint8_t> record;
  const uint32_t recordSize = volume_.geometry.mftRecordSize;
  try {
    record.assign(recordSize, 0);
  } catch (const std::bad_alloc&) {
    *refused = kNtfsRecordBuffer;
    return false;
  }
  if (SectorSource* src = volume_.source.get(); src && src->SectorSize() != 0)
    sourceSector_ = src->SectorSize();
  // The record is located through the map of the last scan, which must be this
  // volume's.
  const MftMap& map = volume_.map;
  uint64_t sector = 0;
  if (record.empty() || map.recordSize != recordSize ||
      map.bytesPerSector != volume_.bytesPerSector ||
      !ReadMftRecord(volume_, number, record, &sector)) {
    *refused = kReadError;
    return false;
  }
  RecordContext ctx;
  LoadRecordHeader(ctx, record);
  ApplyFixups(ctx, record);  // the record is used whether or not the repair succeeds
  ctx.attrCursor = ctx.header.firstAttribute;
  Describe(record, ctx, number);
  return true;
}

void NtfsFindData::Describe(std::vector<uint8_t>& record, RecordContext& ctx, uint64_t number) {
  const std::span<const uint8_t> rec(record);
  FileData d;
  if (FindAttribute(ctx, rec, kAttrAttributeList)) {
    ListedFile f;
    if (!ReadListedFile(volume_, ctx, rec, number, &f, stream_)) return StopAtStart(kDamagedData);
    d = std::move(f.data);
    if (!d.found) return StopAtStart(d.incomplete ? kIncompleteData : kNtfsNoData);
  } else {
    ctx.attrCursor = ctx.header.firstAttribute;
    if (stream_ == 0) {
      d = SingleRecordData(ctx, rec);
    } else {
      const std::vector<NamedStream> streams = NamedStreams(ctx, rec);
      if (stream_ <= streams.size()) d = SingleRecordData(ctx, rec, streams[stream_ - 1].name);
    }
    if (!d.found) return StopAtStart(kNtfsNoData);
  }
  if (d.header.flags & kAttrFlagEncrypted) return StopAtStart(kEncrypted);
  if (d.resident) {
    if (d.damaged) return StopAtStart(kDamagedData);
    layout_ = Layout::kResident;
    resident_ = std::move(d.residentValue);
    size_ = resident_.size();
    whole_ = d.incomplete ? kIncompleteData : kRecovered;
    return;
  }
  if (d.damaged && d.extents.empty()) return StopAtStart(kDamagedData);

  bps_ = volume_.bytesPerSector;
  bpc_ = volume_.BytesPerCluster();
  if (SectorSource* src = volume_.source.get()) volumeBytes_ = src->Size();
  if (bps_ == 0 || bpc_ == 0) return StopAtStart(kDamagedData);
  const AttributeHeader& h = d.header;
  initialized_ = h.initializedSize;
  // No file holds more data than its volume: a larger initialized size is damage,
  // and the data stops at the volume's size.
  bool damaged = d.damaged;
  if (initialized_ > volumeBytes_) {
    initialized_ = volumeBytes_ / bps_ * bps_;
    damaged = true;
  }
  const bool compressed = (h.flags & kAttrFlagCompressed) != 0;
  // Files flagged sparse or compressed end at their data size, zeros after the
  // initialized size; the others at their initialized size.
  const bool holes = compressed || (h.flags & kAttrFlagSparse) != 0;
  if (initialized_ == 0 && !holes) return Empty(d.incomplete ? kIncompleteData : kRecovered);
  incomplete_ = d.incomplete;
  whole_ = d.incomplete ? kIncompleteData : damaged ? kDamagedData : kRecovered;
  // (The data size is bounded by the allocated size, which the runs cover.)
  uint64_t mapped = 0;
  if (!d.extents.empty() && !Mul(d.extents.back().vcn + d.extents.back().length, bpc_, &mapped))
    mapped = UINT64_MAX;
  size_ = holes ? std::max(std::min({h.dataSize, h.allocatedSize, mapped}), initialized_)
                : initialized_;
  if (compressed) return PlanUnits(d);
  PlanRuns(d);
  if (stopAt_ != UINT64_MAX && stopAt_ >= size_) {
    // The runs stop at the very end: that is what the whole comes to, and the data
    // ends with the last piece read (what a stop leaves behind is never a hole).
    size_ = pieces_.empty() ? 0 : pieces_.back().offset + pieces_.back().length;
    whole_ = stop_;
    stopAt_ = UINT64_MAX;
    stop_ = kRecovered;
  }
}

void NtfsFindData::PlanRuns(const FileData& d) {
  layout_ = Layout::kRuns;
  uint64_t pos = 0;
  for (const DataExtent& e : d.extents) {
    uint64_t at = 0, len = 0;
    if (!Mul(e.vcn, bpc_, &at) || !Mul(e.length, bpc_, &len)) return StopAt(pos, kDamagedData);
    if (at >= initialized_) break;
    // A missing piece of the run list (incomplete data) reads as zeros, as does a
    // sparse run: neither is a piece.
    pos = at;
    const uint64_t n = std::min(len, initialized_ - at);
    if (e.sparse) {
      pos = at + n;
      continue;
    }
    // What lies past the volume's end cannot be read.
    uint64_t byte = 0;
    if (!Mul(e.lcn, bpc_, &byte) || byte >= volumeBytes_) return StopAt(pos, kNtfsNoData);
    const uint64_t onVolume = std::min(n, volumeBytes_ - byte);
    pieces_.push_back({at, onVolume, byte});
    pos = at + onVolume;
    if (onVolume < n) return StopAt(pos, kNtfsNoData);
  }
  // The runs end before the initialized size: zeros when the record says pieces are
  // missing, else damage.
  if (pos < initialized_ && !incomplete_) StopAt(pos, kDamagedData);
}

void NtfsFindData::PlanUnits(FileData& d) {
  const uint16_t cu = d.header.compressionUnit ? d.header.compressionUnit : kDefaultCompressionUnit;
  if (cu > 16) return StopAtStart(kCompressed);
  unitClusters_ = uint64_t{1} << cu;
  if (!Mul(unitClusters_, bpc_, &unitBytes_) || unitBytes_ > kMaxUnitBytes)
    return StopAtStart(kCompressed);
  layout_ = Layout::kUnits;
  extents_ = std::move(d.extents);
  in_.assign(unitBytes_, 0);
  decoded_.assign(unitBytes_, 0);
}

FindData::Stretch NtfsFindData::StretchAt(uint64_t offset) {
  const uint64_t limit = std::min(size_, stopAt_);
  Stretch s;
  if (offset < limit) {
    switch (layout_) {
      case Layout::kNothing: break;
      case Layout::kResident: s = {size_ - offset, false}; break;
      case Layout::kRuns: s = RunStretch(offset); break;
      case Layout::kUnits: s = UnitStretch(offset); break;
    }
  }
  if (s.length == 0) {
    if (offset >= stopAt_)
      stopped_ = true;
    else if (offset >= size_)
      reachedEnd_ = true;
    return s;
  }
  // A stop found while the unit was read may have cut the stretch short.
  s.length = std::min(s.length, std::min(size_, stopAt_) - offset);
  if (offset + s.length >= size_) reachedEnd_ = true;
  return s;
}

FindData::Stretch NtfsFindData::RunStretch(uint64_t offset) const {
  const uint64_t limit = std::min(size_, stopAt_);
  // The first piece that ends past offset.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                             [](uint64_t o, const Piece& p) { return o < p.offset + p.length; });
  if (it == pieces_.end()) return {limit - offset, true};
  if (it->offset > offset) return {std::min(it->offset, limit) - offset, true};
  return {std::min(it->offset + it->length, limit) - offset, false};
}

FindData::Stretch NtfsFindData::UnitStretch(uint64_t offset) {
  if (offset >= initialized_) return {size_ - offset, true};
  const uint64_t u = offset / unitBytes_;
  const Unit& unit = UnitAt(u);
  if (unit.kind == Unit::kStop) {
    StopAt(u * unitBytes_, unit.stop);
    return {};
  }
  return {u * unitBytes_ + unit.length - offset, unit.kind == Unit::kHole};
}

size_t NtfsFindData::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    const Stretch s = StretchAt(at);
    if (s.length == 0) break;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(s.length, out.size() - done));
    uint8_t* dst = out.data() + done;
    if (s.hole) {
      std::memset(dst, 0, k);
    } else if (layout_ == Layout::kResident) {
      std::memcpy(dst, resident_.data() + at, k);
    } else if (layout_ == Layout::kUnits) {
      const uint64_t u = at / unitBytes_;
      std::memcpy(dst, UnitAt(u).data + (at - u * unitBytes_), k);
    } else {
      ReadRuns(at, k, dst);
    }
    done += k;
  }
  return done;
}

void NtfsFindData::NoteLostSectors(uint64_t offset, uint64_t volumeByte, uint64_t length,
                                   const std::vector<uint64_t>& bad) {
  for (uint64_t sector : bad) {
    const uint64_t from = std::max(sector, volumeByte);
    const uint64_t to = std::min(sector + sourceSector_, volumeByte + length);
    lost_.Add(offset + (from - volumeByte), offset + (to - volumeByte));
  }
  if (!bad.empty()) unreadSectors_ = true;
}

// Reads length bytes of one piece at file offset offset, in one request where it
// can, else sector by sector: a sector that cannot be read is zeros, and everything
// around it is read.
void NtfsFindData::ReadRuns(uint64_t offset, uint64_t length, uint8_t* out) {
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                             [](uint64_t o, const Piece& p) { return o < p.offset + p.length; });
  const uint64_t byte = it->byte + (offset - it->offset);
  bad_.clear();
  if (ReadVolumeBytesAround(volume_, byte, out, static_cast<size_t>(length), &bad_) != 0)
    NoteLostSectors(offset, byte, length, bad_);
}

const Unit& NtfsFindData::UnitAt(uint64_t u) {
  if (cachedUnit_ != u) {
    cachedUnit_ = UINT64_MAX;
    cached_ = DecodeUnit(u);
    cachedUnit_ = u;
  }
  return cached_;
}

// Reads the clusters of the unit that starts at firstVcn and lie on the disk into
// in_, one after the other; counts the clusters that are sparse and those that no
// run maps.
RecoverBase NtfsFindData::GatherUnit(uint64_t firstVcn, uint64_t* stored, uint64_t* missing,
                                     std::vector<uint64_t>* bad) {
  *stored = *missing = 0;
  bad->clear();
  const auto& ex = extents_;
  auto it = std::upper_bound(ex.begin(), ex.end(), firstVcn,
                             [](uint64_t v, const DataExtent& e) { return v < e.vcn + e.length; });
  uint64_t vcn = firstVcn;
  const uint64_t endVcn = firstVcn + unitClusters_;
  for (; vcn < endVcn && it != ex.end() && it->vcn < endVcn; ++it) {
    if (it->vcn > vcn) {
      *missing += it->vcn - vcn;
      vcn = it->vcn;
    }
    const uint64_t n = std::min(endVcn, it->vcn + it->length) - vcn;
    if (!it->sparse) {
      // The clusters [lcn, lcn + n) must lie on the volume.
      uint64_t byte = 0, len = 0, end = 0;
      if (!Mul(it->lcn + (vcn - it->vcn), bpc_, &byte) || !Mul(n, bpc_, &len) ||
          __builtin_add_overflow(byte, len, &end) || end > volumeBytes_)
        return kNtfsNoData;
      // Where a sector cannot be read, its place in in_ is zeros and its offset from
      // the unit's start goes into *bad.
      const size_t into = static_cast<size_t>(*stored * bpc_);
      const size_t before = bad->size();
      ReadVolumeBytesAround(volume_, byte, in_.data() + into, static_cast<size_t>(len), bad);
      for (size_t i = before; i < bad->size(); ++i) (*bad)[i] = into + ((*bad)[i] - byte);
      *stored += n;
    }
    vcn += n;
  }
  *missing += endVcn - vcn;
  return kRecovered;
}

Unit NtfsFindData::DecodeUnit(uint64_t u) {
  Unit unit;
  const uint64_t start = u * unitBytes_;
  unit.length = std::min(unitBytes_, initialized_ - start);
  uint64_t stored = 0, missing = 0;
  if (const RecoverBase r = GatherUnit(u * unitClusters_, &stored, &missing, &bad_);
      r != kRecovered)
    return {Unit::kStop, r};
  if (missing != 0) {
    // Clusters that no run maps: of a missing extension record, or past a run
    // list that ends early.
    if (!incomplete_) return {Unit::kStop, kDamagedData};
    return unit;
  }
  if (stored == 0) return unit;
  unit.kind = Unit::kData;
  unit.data = in_.data();
  if (stored == unitClusters_) {
    // Stored as it is: a sector that cannot be read costs only its own bytes.
    for (uint64_t at : bad_)
      lost_.Add(start + at, std::min(start + at + sourceSector_, start + unit.length));
    if (!bad_.empty()) unreadSectors_ = true;
  } else {
    // A compressed unit that cannot be read whole, or does not decode, is lost as a
    // whole: it reads as zeros, and the units after it are decoded as ever.
    const bool read = bad_.empty();
    if (!read || DecompressLznt1(std::span<const uint8_t>(in_.data(), stored * bpc_), decoded_) !=
                     kLznt1Ok) {
      (read ? undecodedUnits_ : unreadSectors_) = true;
      lost_.Add(start, start + unit.length);
      unit.kind = Unit::kHole;
      unit.data = nullptr;
      return unit;
    }
    unit.data = decoded_.data();
    if (std::all_of(decoded_.begin(), decoded_.begin() + unit.length,
                    [](uint8_t b) { return b == 0; }))
      unit.kind = Unit::kHole;
  }
  return unit;
}

}  // namespace

std::unique_ptr<FindData> OpenNtfsData(NtfsVolume volume, uint64_t record, RecoverBase* refused,
                                       uint8_t stream) {
  auto data = std::make_unique<NtfsFindData>(std::move(volume), stream);
  if (!data->Open(record, refused)) return nullptr;
  return data;
}

std::vector<std::pair<uint64_t, uint64_t>> LostStretchesOf(const FindData& data) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  if (const auto* d = dynamic_cast<const NtfsFindData*>(&data))
    for (const auto& [start, end] : d->Lost().All()) out.emplace_back(start, end - start);
  return out;
}

}  // namespace tvo::ntfs
