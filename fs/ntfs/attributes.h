// Attributes of a record that has been read and repaired: finding one by type,
// copying the file-name and standard-information values, converting a name.
#pragma once

#include <cstdint>
#include <span>

#include "fs/ntfs/mft.h"
#include "scan/found_entry.h"

namespace tvo::ntfs {

// Finds the attribute of the type; for 0x30 the first Win32 name, else the first
// file-name attribute; for 0x80 the first unnamed one (the file's own data). On
// success the context's cursor and header copy describe it.
bool FindAttribute(RecordContext& ctx, std::span<const uint8_t> record, uint32_t type);

// Where the types the scan reads (0x10, 0x20, 0x30, 0x80) lie in one record, from
// a single walk over its attributes: the same walk FindAttribute makes, kept for
// every type at once.
struct AttributeIndex {
  static constexpr size_t kNone = SIZE_MAX;
  size_t standardInfo = kNone;
  size_t attributeList = kNone;
  size_t data = kNone;               // the first unnamed data attribute
  size_t namedData = kNone;          // the first named one (a stream)
  size_t win32Name = kNone;          // first file name in the Win32 space
  uint16_t fallbackName = 0;         // first other file name met, 0 none
  uint16_t fallbackBeforeWin32 = 0;  // the same, met before win32Name
  uint8_t fileNames = 0;             // file-name attributes met: 0, 1, or 2 for more
  bool nameSpaceRead = false;        // a file-name value was in the record
  uint8_t lastNameSpace = 0;         // the name space read last
};
// Walks the record (repaired, its header loaded) once.
AttributeIndex IndexAttributes(const RecordContext& ctx, std::span<const uint8_t> record);
// FindAttribute(ctx, record, type) for one of the indexed types, with the same result
// and the same context afterwards.
bool FindIndexedAttribute(RecordContext& ctx, const AttributeIndex& index,
                          std::span<const uint8_t> record, uint32_t type);

// Copy the value at offset pos of the record into the context; bytes outside the
// record read as 0 (the callers check first that the value fits).
void LoadFileNameValue(RecordContext& ctx, std::span<const uint8_t> record, size_t pos);
void LoadStandardInfoValue(RecordContext& ctx, std::span<const uint8_t> record, size_t pos);

// The largest name ConvertName takes, in UTF-16 units.
inline constexpr uint16_t kMaxNameUnits = 256;
// Converts length UTF-16 units at name into the entry's UTF-8 name, stopping at a
// unit 0 and at the end of the bytes given. Fails for a length over 256 (the name
// is left alone).
bool ConvertName(ByteReader name, uint16_t length, FoundEntry& entry);

// The units of the file name whose value lies at valuePos that fit in the record.
ByteReader FileNameBytes(std::span<const uint8_t> record, size_t valuePos, uint8_t nameLength);

// The non-resident fields of the current attribute can be trusted: the attribute
// holds a whole non-resident header, inside the record.
bool NonResidentHeaderFits(const RecordContext& ctx, std::span<const uint8_t> record);
// Also its run list starts inside the attribute.
bool RunListFits(const RecordContext& ctx, std::span<const uint8_t> record);

}  // namespace tvo::ntfs
