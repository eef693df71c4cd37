#include "fs/ntfs/file_data.h"

#include <algorithm>

#include "fs/ntfs/attributes.h"
#include "fs/ntfs/mft.h"

namespace tvo::ntfs {

DataPiece DecodePiece(std::span<const uint8_t> rec, size_t at, const AttributeHeader& h,
                      uint64_t startVcn) {
  DataPiece p;
  p.lowestVcn = startVcn;
  RunCursor c;
  c.pos = at + h.runListOffset;
  c.end = rec.size();
  const ByteReader list(rec.data(), rec.size());
  uint64_t vcn = startVcn;
  // Every run takes at least one byte of the record: the loop ends.
  for (;;) {
    const int status = DecodeRun(list, c);
    if (status == kRunListEnd) break;
    if (status != kRunDecoded && status != kRunSparse) {
      p.damaged = true;
      break;
    }
    if (c.length == 0) continue;
    uint64_t end = 0;
    if (__builtin_add_overflow(vcn, c.length, &end) || p.extents.size() >= kMaxDataExtents) {
      p.damaged = true;
      break;
    }
    p.extents.push_back({vcn, c.length, c.cluster, status == kRunSparse});
    vcn = end;
  }
  return p;
}

void JoinPieces(std::vector<DataPiece> pieces, FileData* d) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const DataPiece& a, const DataPiece& b) {
    return a.lowestVcn < b.lowestVcn;
  });
  uint64_t next = 0;
  for (DataPiece& p : pieces) {
    if (p.lowestVcn < next) {
      d->damaged = true;
      continue;
    }
    if (p.lowestVcn > next) d->incomplete = true;
    if (p.damaged) d->damaged = true;
    if (d->extents.size() + p.extents.size() > kMaxDataExtents) {
      d->damaged = true;
      break;
    }
    d->extents.insert(d->extents.end(), p.extents.begin(), p.extents.end());
    next = p.extents.empty() ? p.lowestVcn : p.extents.back().vcn + p.extents.back().length;
  }
}

FileData SingleRecordData(RecordContext& ctx, std::span<const uint8_t> rec) {
  FileData d;
  if (!FindAttribute(ctx, rec, kAttrData)) return d;
  d.found = true;
  d.header = ctx.attr;
  const size_t at = ctx.attrCursor;
  if (ctx.attr.nonResident == 0) {
    d.resident = true;
    const size_t start = at + ctx.attr.valueOffset;
    const size_t len = ctx.attr.valueLength;
    if (start > rec.size() || len > rec.size() - start) {
      d.damaged = true;
      return d;
    }
    d.residentValue.assign(rec.begin() + start, rec.begin() + start + len);
    return d;
  }
  if (!RunListFits(ctx, rec)) {
    d.damaged = true;
    return d;
  }
  std::vector<DataPiece> one;
  one.push_back(DecodePiece(rec, at, ctx.attr, 0));
  JoinPieces(std::move(one), &d);
  return d;
}

uint8_t EntryDataFlags(const AttributeHeader& h) {
  uint8_t f = 0;
  if (h.flags == kAttrFlagCompressed && h.nonResident) f |= 1;
  if (h.flags == kAttrFlagEncrypted) f |= 2;
  if (h.flags == kAttrFlagSparse) f |= 4;
  return f;
}

}  // namespace tvo::ntfs
