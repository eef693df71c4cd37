// Where the unnamed data of a file lies: its sizes and flags, and its runs in VCN
// order, gathered from one record or from the pieces that an attribute list names.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/ntfs/attribute_header.h"

namespace tvo::ntfs {

struct RecordContext;

// Clusters [vcn, vcn + length) of the file lie at disk cluster lcn, or nowhere (a
// sparse run, read as zeros).
struct DataExtent {
  uint64_t vcn = 0;
  uint64_t length = 0;
  uint64_t lcn = 0;
  bool sparse = false;
};

// A file has no more runs than this (each takes at least 2 bytes of some record).
inline constexpr size_t kMaxDataExtents = size_t{1} << 22;

struct FileData {
  bool found = false;  // the data attribute (its first piece) was found
  bool resident = false;
  std::vector<uint8_t> residentValue;
  AttributeHeader header;           // of the first piece: sizes, flags, compression unit
  std::vector<DataExtent> extents;  // VCN order, no overlaps; a gap is missing data
  bool damaged = false;             // a run list that could not be decoded, or pieces that overlap
  bool incomplete = false;          // a piece in a record that is missing, reused or unreadable
};

// One piece of a non-resident attribute: its runs from startVcn on, decoded from
// the run list of the attribute at offset at of rec (its header copy h).
struct DataPiece {
  uint64_t lowestVcn = 0;
  std::vector<DataExtent> extents;
  bool damaged = false;
};
DataPiece DecodePiece(std::span<const uint8_t> rec, size_t at, const AttributeHeader& h,
                      uint64_t startVcn);

// Joins the pieces (any order) into d->extents in VCN order: a piece that starts
// past the end of the one before leaves a gap (d->incomplete), one that starts
// before it overlaps (d->damaged, and it is left out).
void JoinPieces(std::vector<DataPiece> pieces, FileData* d);

// A named data stream of a file: its name as the attribute holds it (UTF-16LE
// bytes) and the header of its first piece.
struct NamedStream {
  std::vector<uint8_t> name;
  AttributeHeader header;
  size_t at = 0;      // of the attribute in its record
  bool found = true;  // its first piece was found (header holds something)
};
// A file has no more streams than this that are listed or read (its n-th stream is
// numbered with one byte).
inline constexpr size_t kMaxStreams = 255;

// The named data streams of a record without an attribute list (repaired, its
// header loaded), in attribute order: every named data attribute that starts its
// stream (a name met again is a later piece, or damage, and is passed over).
std::vector<NamedStream> NamedStreams(const RecordContext& ctx, std::span<const uint8_t> rec);

// The data of a record without an attribute list: its first unnamed data attribute
// or, with a stream name, the first data attribute of that name; the runs decoded
// from the attribute's cluster 0.
FileData SingleRecordData(RecordContext& ctx, std::span<const uint8_t> rec,
                          std::span<const uint8_t> streamName = {});

// Data flags of an entry from the first piece's header: exactly 0x0001 (non-resident
// only) bit 0, exactly 0x4000 bit 1, exactly 0x8000 bit 2.
uint8_t EntryDataFlags(const AttributeHeader& h);

}  // namespace tvo::ntfs
