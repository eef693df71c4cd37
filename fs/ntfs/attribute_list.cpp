#include "fs/ntfs/attribute_list.h"

#include <algorithm>

#include "fs/ntfs/attribute_list_layout.h"
#include "fs/ntfs/attributes.h"
#include "fs/ntfs/mft.h"

namespace tvo::ntfs {

namespace {

namespace le = attribute_list_entry;

// The extension records of one file, read once each (up to kCached of them).
class RecordCache {
 public:
  static constexpr size_t kCached = 64;
  RecordCache(uint32_t recordSize, uint64_t& budget) : recordSize_(recordSize), budget_(budget) {}
  // The slot of record n, read and checked by load when it is not held.
  template <typename Load>
  std::span<const uint8_t> Get(uint64_t n, Load load) {
    for (Slot& s : slots_)
      if (s.number == n)
        return s.ok ? std::span<const uint8_t>(s.bytes) : std::span<const uint8_t>();
    if (slots_.size() < kCached) {
      slots_.push_back({});
      slots_.back().bytes.resize(recordSize_);
    }
    Slot& s = slots_[next_++ % slots_.size()];
    s.number = n;
    s.ok = budget_ > 0 && load(s.bytes);
    if (budget_ > 0 && budget_ != UINT64_MAX) --budget_;
    return s.ok ? std::span<const uint8_t>(s.bytes) : std::span<const uint8_t>();
  }

 private:
  struct Slot {
    uint64_t number = UINT64_MAX;
    bool ok = false;
    std::vector<uint8_t> bytes;
  };
  uint32_t recordSize_;
  uint64_t& budget_;
  std::vector<Slot> slots_;
  size_t next_ = 0;
};

uint16_t NextSequence(uint16_t s) { return s == 0xFFFF ? 1 : static_cast<uint16_t>(s + 1); }
bool SameOrNext(uint16_t earlier, uint16_t later) {
  return later == earlier || later == NextSequence(earlier);
}

// Reads the value of the non-resident attribute at the context's cursor (a list),
// at most kMaxAttributeListBytes; sparse runs read as zeros. The bytes after the
// data size up to the allocated size are read too (*dataSize says where they begin):
// entries added last may lie there when the list's size was not brought up to date.
bool ReadNonResidentValue(const NtfsVolume& volume, const RecordContext& ctx,
                          std::span<const uint8_t> rec, std::vector<uint8_t>* value,
                          uint64_t* dataSize) {
  if (!RunListFits(ctx, rec)) return false;
  const MftMap& map = volume.map;
  *dataSize = ctx.attr.dataSize;
  if (*dataSize > kMaxAttributeListBytes || map.bytesPerCluster == 0) return false;
  const uint64_t size =
      std::clamp<uint64_t>(ctx.attr.allocatedSize, *dataSize, kMaxAttributeListBytes);
  const DataPiece piece = DecodePiece(rec, ctx.attrCursor, ctx.attr, 0);
  if (piece.damaged) return false;
  value->assign(size, 0);
  uint64_t done = 0;
  for (const DataExtent& e : piece.extents) {
    if (done >= size) break;
    uint64_t bytes = 0, at = 0;
    if (__builtin_mul_overflow(e.length, map.bytesPerCluster, &bytes) ||
        __builtin_mul_overflow(e.lcn, map.bytesPerCluster, &at))
      return false;
    const uint64_t n = std::min(bytes, size - done);
    if (!e.sparse && !ReadVolumeBytes(volume, at, value->data() + done, n)) {
      if (done < *dataSize) return false;
      break;  // the slack is not needed
    }
    done += n;
  }
  value->resize(std::min(done, size));
  return done >= *dataSize;
}

bool ReadListValue(const NtfsVolume& volume, const RecordContext& ctx, std::span<const uint8_t> rec,
                   std::vector<uint8_t>* value, uint64_t* dataSize) {
  if (ctx.attr.nonResident) return ReadNonResidentValue(volume, ctx, rec, value, dataSize);
  *dataSize = ctx.attr.valueLength;
  const size_t start = size_t{ctx.attrCursor} + ctx.attr.valueOffset;
  const size_t len = ctx.attr.valueLength;
  if (start > rec.size() || len > rec.size() - start) return false;
  value->assign(rec.begin() + start, rec.begin() + start + len);
  return true;
}

// Reads and repairs record n into buf; the context's header copy is left alone.
bool ReadRepairedRecord(const NtfsVolume& volume, RecordContext& ctx, uint64_t n,
                        std::vector<uint8_t>& buf, RecordHeader* header) {
  const RecordHeader saved = ctx.header;
  uint64_t sector = 0;
  bool ok = ReadMftRecord(volume, n, buf, &sector);
  if (ok) {
    LoadRecordHeader(ctx, buf);
    *header = ctx.header;
    ok = ApplyFixups(ctx, buf);
  }
  ctx.header = saved;
  return ok;
}

}  // namespace

std::vector<AttributeListEntry> ParseAttributeList(const ByteReader& value, bool* damaged) {
  std::vector<AttributeListEntry> out;
  size_t pos = 0;
  // Every entry takes at least kMinSize bytes: the walk ends.
  while (pos < value.size()) {
    const uint16_t length = value.U16(pos + le::kLength);
    if (!value.Has(pos, le::kMinSize) || length < le::kMinSize || !value.Has(pos, length)) {
      if (damaged) *damaged = true;
      break;
    }
    AttributeListEntry e;
    e.type = value.U32(pos + le::kType);
    e.nameLength = value.U8(pos + le::kNameLength);
    e.lowestVcn = value.U64(pos + le::kLowestVcn);
    e.recordRef = value.U64(pos + le::kRecordRef);
    e.attributeId = value.U16(pos + le::kAttributeId);
    e.nameAt = pos + value.U8(pos + le::kNameOffset);
    // A name that does not lie inside its entry is no name that can be compared.
    if (e.nameLength != 0 && (e.nameAt < pos + le::kMinSize || e.nameAt > pos + length ||
                              2 * size_t{e.nameLength} > pos + length - e.nameAt))
      e.nameAt = SIZE_MAX;
    out.push_back(e);
    pos += length;
  }
  return out;
}

size_t FindAttributeWithId(std::span<const uint8_t> rec, uint32_t type, uint16_t id) {
  const ByteReader r(rec.data(), rec.size());
  size_t cursor = r.U16(record_header::kFirstAttribute);
  while (r.Has(cursor, attribute_header::kResidentSize)) {
    const uint32_t t = r.U32(cursor + attribute_header::kType);
    const uint16_t step = static_cast<uint16_t>(r.U32(cursor + attribute_header::kLength));
    if (t == kAttrEnd || step < attribute_header::kResidentSize) break;
    if (t == type && r.U16(cursor + attribute_header::kAttributeId) == id) return cursor;
    cursor += step;
  }
  return 0;
}

size_t FindRemovedFileName(std::span<const uint8_t> rec, uint16_t id) {
  namespace ah = attribute_header;
  namespace fn = file_name_value;
  const ByteReader r(rec.data(), rec.size());
  size_t marker = r.U16(record_header::kFirstAttribute);
  // The end of the attributes in place.
  while (r.Has(marker, ah::kResidentSize)) {
    const uint16_t step = static_cast<uint16_t>(r.U32(marker + ah::kLength));
    if (r.U32(marker) == kAttrEnd || step < ah::kResidentSize) break;
    marker += step;
  }
  // Attributes start on 8-byte boundaries. Where the end marker now stands, the
  // removed attribute's first 16 bytes (type, length, id) may be overwritten.
  for (size_t at = marker; r.Has(at, ah::kResidentSize); at = (at + 8) & ~size_t{7}) {
    const bool header = r.U32(at + ah::kType) == kAttrFileName &&
                        r.U16(at + ah::kAttributeId) == id && r.U8(at + ah::kNonResident) == 0;
    if (!header && at != marker) continue;
    const uint16_t valueOffset = r.U16(at + ah::kValueOffset);
    const uint32_t valueLength = r.U32(at + ah::kValueLength);
    const size_t value = at + valueOffset;
    if (valueOffset < ah::kResidentSize || !r.Has(value, fn::kSize) || !r.Has(value, valueLength))
      continue;
    const uint8_t units = r.U8(value + fn::kNameLength);
    if (units == 0 || valueLength != fn::kName + 2u * units || r.U8(value + fn::kNameSpace) > 3)
      continue;
    return at;
  }
  return 0;
}

bool ExtensionBelongs(const RecordHeader& ext, uint64_t listRef, uint64_t baseNumber,
                      const RecordHeader& base) {
  // A record that is no extension names no base (0); $MFT's record 0 has number 0.
  const uint64_t baseRef = ext.baseRecord;
  if (baseRef == 0 || (baseRef & kRecordNumberMask) != baseNumber) return false;
  const auto baseRefSeq = static_cast<uint16_t>(baseRef >> 48);
  const auto listSeq = static_cast<uint16_t>(listRef >> 48);
  if (base.sequence != 0 && baseRefSeq != 0 && !SameOrNext(baseRefSeq, base.sequence)) return false;
  if (listSeq != 0 && ext.sequence != 0 && !SameOrNext(listSeq, ext.sequence)) return false;
  return (ext.flags & kRecordInUse) == (base.flags & kRecordInUse);
}

bool ReadListedFile(NtfsVolume& volume, RecordContext& ctx, std::span<const uint8_t> rec,
                    uint64_t baseNumber, ListedFile* out, uint8_t stream) {
  const RecordHeader base = ctx.header;
  std::vector<uint8_t> value;
  uint64_t listSize = 0;
  if (!ReadListValue(volume, ctx, rec, &value, &listSize)) return false;
  bool listDamaged = false;
  auto entries = ParseAttributeList(ByteReader(value.data(), listSize), &listDamaged);
  if (listDamaged) out->data.incomplete = true;

  // The name of an entry, empty for an unnamed attribute or a name outside its entry.
  auto nameOf = [&](const AttributeListEntry& e) -> std::span<const uint8_t> {
    if (e.nameLength == 0 || e.nameAt == SIZE_MAX) return {};
    return std::span<const uint8_t>(value).subspan(e.nameAt, 2 * size_t{e.nameLength});
  };
  auto sameName = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  };
  // The streams, numbered by their first pieces in the list's order.
  for (const AttributeListEntry& e : entries) {
    const std::span<const uint8_t> name = nameOf(e);
    if (e.type != kAttrData || name.empty() || e.lowestVcn != 0 ||
        out->streams.size() >= kMaxStreams ||
        std::any_of(out->streams.begin(), out->streams.end(),
                    [&](const NamedStream& s) { return sameName(s.name, name); }))
      continue;
    NamedStream s;
    s.name.assign(name.begin(), name.end());
    s.found = false;
    out->streams.push_back(std::move(s));
  }
  // The data asked for: the unnamed data, or the pieces of one stream's name.
  const bool named = stream != 0;
  std::span<const uint8_t> wanted;
  if (named) {
    if (stream > out->streams.size()) {
      ctx.header = base;
      return true;  // no such stream: out->data is not found
    }
    wanted = out->streams[stream - 1].name;
  }
  auto isDataPiece = [&](const AttributeListEntry& e) {
    if (e.type != kAttrData) return false;
    return named ? sameName(nameOf(e), wanted) : e.nameLength == 0;
  };

  // Entries behind the list's end: only pieces of the data, taken when their record
  // checks out and they fit after the pieces of the list itself.
  const size_t listed = entries.size();
  if (!listDamaged && value.size() > listSize) {
    for (AttributeListEntry e :
         ParseAttributeList(ByteReader(value.data() + listSize, value.size() - listSize))) {
      if (e.nameAt != SIZE_MAX) e.nameAt += listSize;
      if (!isDataPiece(e) || e.lowestVcn == 0) break;
      entries.push_back(e);
    }
  }

  const MftMap& map = volume.map;
  RecordCache cache(map.recordSize, volume.extensionReadBudget);
  // The record an entry names, or an empty span when it is missing, reused or unreadable.
  auto recordOf = [&](const AttributeListEntry& e) -> std::span<const uint8_t> {
    const uint64_t n = e.recordRef & kRecordNumberMask;
    if (n == baseNumber) return rec;
    return cache.Get(n, [&](std::vector<uint8_t>& buf) {
      RecordHeader h;
      return ReadRepairedRecord(volume, ctx, n, buf, &h) &&
             ExtensionBelongs(h, e.recordRef, baseNumber, base);
    });
  };

  bool win32Name = false;
  std::vector<DataPiece> pieces;
  for (size_t i = 0; i < entries.size(); ++i) {
    const AttributeListEntry& e = entries[i];
    const bool slack = i >= listed;
    const bool dataPiece = isDataPiece(e);
    // The first piece of a stream, for its header.
    NamedStream* head = nullptr;
    if (!slack && e.type == kAttrData && e.lowestVcn == 0 && e.nameLength != 0) {
      for (NamedStream& s : out->streams)
        if (!s.found && sameName(s.name, nameOf(e))) head = &s;
    }
    if (e.type != kAttrStandardInfo && e.type != kAttrFileName && !dataPiece && !head) continue;
    const auto r = recordOf(e);
    size_t at = r.empty() ? 0 : FindAttributeWithId(r, e.type, e.attributeId);
    // Deleting a file removes a name that lies in an extension record; its bytes
    // stay behind the record's last attribute.
    if (at == 0 && !r.empty() && e.type == kAttrFileName)
      at = FindRemovedFileName(r, e.attributeId);
    if (at == 0) {
      if (slack) break;
      if (head && !dataPiece) continue;  // another stream's: no piece of the data asked for
      out->data.incomplete = true;
      if (dataPiece) pieces.push_back({e.lowestVcn, {}, false});
      continue;
    }
    const ByteReader rr(r.data(), r.size());
    const AttributeHeader h = ParseAttributeHeader(rr.Sub(at, attribute_header::kCopySize));
    const size_t valuePos = at + h.valueOffset;
    if (head) {
      head->header = h;
      head->found = true;
    }
    if (e.type == kAttrStandardInfo) {
      if (!out->hasStandardInfo && h.nonResident == 0 &&
          rr.Has(valuePos, standard_info_value::kSize)) {
        out->standardInfo = ParseStandardInfoValue(rr.Sub(valuePos, standard_info_value::kSize));
        out->hasStandardInfo = true;
      }
    } else if (e.type == kAttrFileName) {
      // The first Win32 name, else the first name, as within one record.
      if (h.nonResident != 0 || !rr.Has(valuePos, file_name_value::kSize)) continue;
      const uint8_t space = rr.U8(valuePos + file_name_value::kNameSpace);
      const size_t len = std::min<size_t>(
          file_name_value::kName + 2 * size_t{rr.U8(valuePos + file_name_value::kNameLength)},
          r.size() - valuePos);
      out->fileNames.emplace_back(r.begin() + valuePos, r.begin() + valuePos + len);
      if (win32Name || (out->hasFileName && space != kNameSpaceWin32)) continue;
      out->fileName.assign(r.begin() + valuePos, r.begin() + valuePos + len);
      out->hasFileName = true;
      win32Name = space == kNameSpaceWin32;
    } else if (dataPiece) {
      if (h.nonResident == 0) {
        // Resident data has one piece only.
        if (out->data.found || e.lowestVcn != 0) continue;
        const size_t len = h.valueLength;
        out->data.found = out->data.resident = true;
        out->data.header = h;
        if (valuePos > r.size() || len > r.size() - valuePos)
          out->data.damaged = true;
        else
          out->data.residentValue.assign(r.begin() + valuePos, r.begin() + valuePos + len);
        continue;
      }
      const size_t step = h.Step();
      if (step < attribute_header::kNonResidentSize || at + step > r.size() ||
          h.runListOffset >= step) {
        out->data.damaged = true;
        continue;
      }
      if (h.lowestVcn == 0 && !out->data.found) {
        out->data.found = true;
        out->data.header = h;
      }
      DataPiece piece = DecodePiece(r, at, h, h.lowestVcn);
      if (slack) {
        // It must continue the pieces before it exactly.
        const DataPiece* last = nullptr;
        for (const DataPiece& p : pieces)
          if (!p.extents.empty() && (!last || p.lowestVcn > last->lowestVcn)) last = &p;
        const uint64_t end = last ? last->extents.back().vcn + last->extents.back().length : 0;
        if (piece.damaged || piece.extents.empty() || h.lowestVcn != end) break;
      }
      pieces.push_back(std::move(piece));
    }
  }
  if (!out->data.resident) {
    // A missing piece leaves its clusters unmapped; so does a list that ends early.
    std::vector<DataPiece> present;
    for (DataPiece& p : pieces)
      if (!p.extents.empty() || p.damaged) present.push_back(std::move(p));
    JoinPieces(std::move(present), &out->data);
    uint64_t mapped = 0;
    if (!out->data.extents.empty()) {
      const DataExtent& last = out->data.extents.back();
      mapped = last.vcn + last.length;
    }
    const uint64_t bpc = map.bytesPerCluster;
    if (out->data.found && bpc != 0 && mapped < (out->data.header.allocatedSize + bpc - 1) / bpc)
      out->data.incomplete = true;
    if (!out->data.found && !pieces.empty()) out->data.incomplete = true;
  }
  ctx.header = base;
  return true;
}

}  // namespace tvo::ntfs
