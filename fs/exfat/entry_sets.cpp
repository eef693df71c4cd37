#include "fs/exfat/entry_sets.h"

#include "fs/exfat/entry_layout.h"
#include "io/byte_reader.h"
#include "os/codepage.h"

namespace tvo {

namespace {

using namespace exfatdir;

uint8_t TypeCode(uint8_t type) { return type & static_cast<uint8_t>(~kInUse); }

uint64_t PackTime(uint32_t stamp, uint8_t increment10ms, uint8_t utcOffset) {
  return uint64_t{stamp} | (uint64_t{increment10ms} << 32) | (uint64_t{utcOffset} << 40);
}

// The entry at index of the set has the type code and, in a live set, the in-use
// bit. A deleted set may have lost the in-use bits of its secondaries or not.
bool HasType(const ByteReader& set, size_t index, uint8_t type, bool deleted) {
  const uint8_t t = set.U8(index * kEntrySize);
  return TypeCode(t) == TypeCode(type) && (deleted || (t & kInUse));
}

// The stream and name entries of a set agree with its file entry: the right types
// and as many name entries as the name length needs, which hold no zero unit.
bool IsConsistent(const ByteReader& set, size_t entries, bool deleted) {
  if (!HasType(set, 1, kStreamEntry, deleted)) return false;
  const uint8_t nameLength = set.U8(kEntrySize + kNameLength);
  if (nameLength == 0) return false;
  const size_t nameEntries = (nameLength + kUnitsPerNameEntry - 1) / kUnitsPerNameEntry;
  if (2 + nameEntries > entries) return false;
  for (size_t k = 0; k < nameEntries; ++k)
    if (!HasType(set, 2 + k, kNameEntry, deleted)) return false;
  for (size_t u = 0; u < nameLength; ++u) {
    const size_t entry = 2 + u / kUnitsPerNameEntry;
    if (set.U16(entry * kEntrySize + kNameUnits + (u % kUnitsPerNameEntry) * 2) == 0) return false;
  }
  return true;
}

void TakeFields(const ByteReader& set, ExfatEntrySet* out) {
  const ByteReader file = set.Sub(0, kEntrySize);
  const ByteReader stream = set.Sub(kEntrySize, kEntrySize);
  out->attributes = file.U16(kFileAttributes);
  out->modified = PackTime(file.U32(kModifyTime), file.U8(kModify10ms), file.U8(kModifyUtcOffset));
  out->accessed = PackTime(file.U32(kAccessTime), 0, file.U8(kAccessUtcOffset));
  out->allocation.firstCluster = stream.U32(kFirstCluster);
  out->allocation.dataLength = stream.U64(kDataLength);
  out->allocation.noFatChain = (stream.U8(kStreamFlags) & kNoFatChain) != 0;
  out->allocation.deleted = out->deleted;
  out->validDataLength = stream.U64(kValidDataLength);
  const uint8_t nameLength = stream.U8(kNameLength);
  std::vector<uint16_t> units;
  units.reserve(nameLength);
  for (size_t u = 0; u < nameLength; ++u) {
    const size_t entry = 2 + u / kUnitsPerNameEntry;
    if (!set.Has(entry * kEntrySize, kEntrySize)) break;
    units.push_back(set.U16(entry * kEntrySize + kNameUnits + (u % kUnitsPerNameEntry) * 2));
  }
  out->name = Utf16ToUtf8(units.data(), units.size());
}

}  // namespace

bool ExfatEntrySet::IsFolder() const { return (attributes & kAttrFolder) != 0; }

uint16_t EntrySetChecksum(const uint8_t* set, size_t entries) {
  uint16_t sum = 0;
  const size_t n = entries * kEntrySize;
  for (size_t i = 0; i < n; ++i) {
    if (i == kSetChecksum || i == kSetChecksum + 1) continue;
    uint8_t b = set[i];
    if (i % kEntrySize == kEntryType) b |= kInUse;
    sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
  }
  return sum;
}

namespace {

// What CheckEntrySet makes of the set at an offset.
struct SetShape {
  SetCheck check = SetCheck::kNoSet;
  size_t entries = 0;
  bool deleted = false;
};

// Judges the set whose file entry lies at offset without taking its fields.
SetShape CheckEntrySet(const ByteReader& all, size_t offset) {
  SetShape shape;
  if (!all.Has(offset, kEntrySize)) return shape;
  const uint8_t type = all.U8(offset);
  if (TypeCode(type) != TypeCode(kFileEntry)) return shape;
  const uint8_t secondary = all.U8(offset + kSecondaryCount);
  if (secondary < kMinSecondaryCount || secondary > kMaxSecondaryCount) return shape;
  const size_t entries = size_t{secondary} + 1;
  const bool deleted = (type & kInUse) == 0;

  if (!all.Has(offset, entries * kEntrySize)) {
    // Judge the entries that are there: their types and in-use state.
    const size_t visible = (all.size() - offset) / kEntrySize;
    if (visible >= 2 && !HasType(all.Sub(offset, visible * kEntrySize), 1, kStreamEntry, deleted))
      return shape;
    for (size_t k = 2; k < visible; ++k)
      if (TypeCode(all.U8(offset + k * kEntrySize)) < 0x40) return shape;
    shape.check = SetCheck::kIncomplete;
    return shape;
  }
  const ByteReader set = all.Sub(offset, entries * kEntrySize);
  // A consistent set is taken; a deleted one that is not, when its checksum still
  // matches and it has a stream extension and a name length (the checksum is summed
  // only there, where it decides).
  if (!IsConsistent(set, entries, deleted)) {
    if (!deleted || !HasType(set, 1, kStreamEntry, true) || set.U8(kEntrySize + kNameLength) == 0)
      return shape;
    if (EntrySetChecksum(set.data(), entries) != set.U16(kSetChecksum)) return shape;
  }
  shape.check = SetCheck::kValid;
  shape.entries = entries;
  shape.deleted = deleted;
  return shape;
}

ExfatEntrySet TakeSet(const ByteReader& all, size_t offset, const SetShape& shape) {
  ExfatEntrySet s;
  s.offset = offset;
  s.entries = shape.entries;
  s.deleted = shape.deleted;
  TakeFields(all.Sub(offset, shape.entries * kEntrySize), &s);
  return s;
}

}  // namespace

SetCheck ReadEntrySet(const uint8_t* bytes, size_t size, size_t offset, ExfatEntrySet* out) {
  const ByteReader all(bytes, size);
  const SetShape shape = CheckEntrySet(all, offset);
  if (shape.check == SetCheck::kValid) *out = TakeSet(all, offset, shape);
  return shape.check;
}

FolderEntries ReadFolderEntries(const uint8_t* bytes, size_t size, bool liveFiles) {
  FolderEntries result;
  const ByteReader all(bytes, size);
  size_t off = 0;
  while (off + kEntrySize <= size) {
    ++result.entriesLooked;
    const uint8_t type = bytes[off];
    if (type == kEndOfFolder) {
      result.ended = true;
      result.endOffset = off;
      return result;
    }
    if (TypeCode(type) == TypeCode(kFileEntry)) {
      const SetShape shape = CheckEntrySet(all, off);
      if (shape.check == SetCheck::kValid) {
        const bool folder = (all.U16(off + kFileAttributes) & kAttrFolder) != 0;
        if (liveFiles || shape.deleted || folder) result.sets.push_back(TakeSet(all, off, shape));
        result.entriesLooked += shape.entries - 1;
        off += shape.entries * kEntrySize;
        continue;
      }
    }
    off += kEntrySize;
  }
  result.endOffset = size;
  return result;
}

}  // namespace tvo
