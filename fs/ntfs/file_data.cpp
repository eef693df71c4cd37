/*
 * Turns the data attributes of one record into a FileData or a list of named streams. A run list
 * is first decoded into a DataPiece, then JoinPieces merges pieces into the final extents;
 * SingleRecordData sends its single piece down the same path. Bad input does not stop the work
 * with an error: what was decoded up to then is kept, and the damaged and incomplete flags tell
 * the caller how far to rely on it.
 */
#include "fs/ntfs/file_data.h"

#include <algorithm>

#include "fs/ntfs/attributes.h"
#include "fs/ntfs/mft.h"

namespace tvo::ntfs {

// Runs carry only lengths, so each VCN is the sum of those before it: from startVcn 0, runs of 4
// and 6 clusters become extents at VCN 0 and 4. A decoding error keeps the extents read so far.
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
    // A crafted length could wrap the 64-bit VCN and break the ascending order that JoinPieces
    // relies on through the last extent's end.
    if (__builtin_add_overflow(vcn, c.length, &end) || p.extents.size() >= kMaxDataExtents) {
      p.damaged = true;
      break;
    }
    p.extents.push_back({vcn, c.length, c.cluster, status == kRunSparse});
    vcn = end;
  }
  return p;
}

// next is the VCN where the joined data ends. With pieces at 0 (10 clusters long), 8 and 12, the
// piece at 8 is dropped as an overlap, and the one at 12 is kept with a gap at 10 and 11.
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
    // A piece without extents still moves next to its own start, so a following piece that starts
    // later counts as leaving a gap.
    next = p.extents.empty() ? p.lowestVcn : p.extents.back().vcn + p.extents.back().length;
  }
}

namespace {

namespace ah = attribute_header;

// The name of the attribute at `at` (UTF-16LE bytes), empty when it has none or it
// does not lie inside the record.
std::span<const uint8_t> AttributeName(std::span<const uint8_t> rec, size_t at) {
  const ByteReader r(rec.data(), rec.size());
  const size_t units = r.U8(at + ah::kNameLength);
  const size_t name = at + r.U16(at + ah::kNameOffset);
  if (units == 0 || !r.Has(name, 2 * units)) return {};
  return rec.subspan(name, 2 * units);
}

bool SameName(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Calls visit(at) for every attribute of the record from its first on, as the walk
// of FindAttribute passes them, until visit returns true.
template <typename Visit>
void WalkAttributes(const RecordContext& ctx, std::span<const uint8_t> rec, Visit visit) {
  const ByteReader r(rec.data(), rec.size());
  // Every step is at least one byte: the walk ends.
  for (size_t at = ctx.header.firstAttribute; r.Has(at, ah::kCopySize);) {
    const uint16_t step = static_cast<uint16_t>(r.U32(at + ah::kLength) & 0xFFFF);
    if (step == 0 || visit(at)) return;
    at += step;
  }
}

}  // namespace

std::vector<NamedStream> NamedStreams(const RecordContext& ctx, std::span<const uint8_t> rec) {
  std::vector<NamedStream> out;
  const ByteReader r(rec.data(), rec.size());
  WalkAttributes(ctx, rec, [&](size_t at) {
    if (r.U32(at + ah::kType) != kAttrData) return false;
    const std::span<const uint8_t> name = AttributeName(rec, at);
    // A name reaching past the record also comes back empty, so that attribute is passed over like
    // an unnamed one.
    if (name.empty()) return false;
    const AttributeHeader h = ParseAttributeHeader(r.Sub(at, ah::kCopySize));
    // A nonzero lowest VCN marks a continuation, whose header does not describe the whole stream.
    if (h.nonResident && h.lowestVcn != 0) return false;
    for (const NamedStream& s : out)
      if (SameName(s.name, name)) return false;
    out.push_back({{name.begin(), name.end()}, h, at});
    return out.size() >= kMaxStreams;
  });
  return out;
}

FileData SingleRecordData(RecordContext& ctx, std::span<const uint8_t> rec,
                          std::span<const uint8_t> streamName) {
  FileData d;
  if (streamName.empty()) {
    if (!FindAttribute(ctx, rec, kAttrData)) return d;
  } else {
    size_t found = 0;
    WalkAttributes(ctx, rec, [&](size_t at) {
      if (ByteReader(rec.data(), rec.size()).U32(at + ah::kType) != kAttrData ||
          !SameName(AttributeName(rec, at), streamName))
        return false;
      found = at;
      return true;
    });
    if (found == 0) return d;
    // Loads the context by hand, since the code below reads the attribute and its offset from ctx
    // whichever search found it.
    ctx.attr = ParseAttributeHeader(ByteReader(rec.data(), rec.size()).Sub(found, ah::kCopySize));
    ctx.attrCursor = static_cast<uint16_t>(found);
  }
  d.found = true;
  d.header = ctx.attr;
  const size_t at = ctx.attrCursor;
  if (ctx.attr.nonResident == 0) {
    d.resident = true;
    const size_t start = at + ctx.attr.valueOffset;
    const size_t len = ctx.attr.valueLength;
    // Testing start first keeps the subtraction from wrapping below zero.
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
  // Starting at VCN 0 whatever the header says means JoinPieces can't report a gap here.
  one.push_back(DecodePiece(rec, at, ctx.attr, 0));
  JoinPieces(std::move(one), &d);
  return d;
}

// The flags are compared whole, not bit by bit: a value with both the compressed and sparse bits
// set matches neither test and yields 0.
uint8_t EntryDataFlags(const AttributeHeader& h) {
  uint8_t f = 0;
  if (h.flags == kAttrFlagCompressed && h.nonResident) f |= 1;
  if (h.flags == kAttrFlagEncrypted) f |= 2;
  if (h.flags == kAttrFlagSparse) f |= 4;
  return f;
}

}  // namespace tvo::ntfs
