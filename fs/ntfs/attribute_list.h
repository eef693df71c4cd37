// Files whose attributes are spread over several records: the attribute list of the
// base record names the record of each attribute (and of each piece of a long run
// list). Extension records are checked to belong to the base record before any of
// their attributes is taken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/ntfs/file_data.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/record_header.h"
#include "fs/ntfs/standard_info_value.h"
#include "io/byte_reader.h"

namespace tvo::ntfs {

struct AttributeListEntry {
  uint32_t type = 0;
  uint8_t nameLength = 0;
  uint64_t lowestVcn = 0;
  uint64_t recordRef = 0;  // low 48 bits record number, high 16 sequence
  uint16_t attributeId = 0;
  size_t nameAt = 0;  // where the name lies in the list's value (nameLength units)
};

// The largest attribute list read (a list of 1 MiB names some 30,000 pieces).
inline constexpr uint64_t kMaxAttributeListBytes = 1u << 20;

// The entries of a list value, in order. An entry shorter than its fixed part or
// reaching past the value ends the walk (*damaged when given).
std::vector<AttributeListEntry> ParseAttributeList(const ByteReader& value,
                                                   bool* damaged = nullptr);

// The offset of the attribute of this type and id in rec, walking from the first
// attribute; 0 when there is none.
size_t FindAttributeWithId(std::span<const uint8_t> rec, uint32_t type, uint16_t id);

// A file-name attribute with this id that was removed from rec: its bytes behind
// the record's last attribute, on an 8-byte boundary, with a value whose length
// is that of its name (where the end marker now stands, the type, length and id
// may be overwritten). 0 when there is none.
size_t FindRemovedFileName(std::span<const uint8_t> rec, uint16_t id);

// The extension record (its header ext) belongs to the base record: it names the
// base record as its base, with the base's sequence number (or the one before it,
// as deleting a file moves the base's number on), its own sequence number is the
// one the list names (or the next), and it is in use exactly when the base is.
bool ExtensionBelongs(const RecordHeader& ext, uint64_t listRef, uint64_t baseNumber,
                      const RecordHeader& base);

// What a file with an attribute list holds, gathered over its records.
struct ListedFile {
  bool hasFileName = false;
  std::vector<uint8_t> fileName;  // the chosen file-name value and its name
  // Every file-name value found (the chosen one too), in list order: the names of
  // the file's hard links.
  std::vector<std::vector<uint8_t>> fileNames;
  bool hasStandardInfo = false;
  StandardInfoValue standardInfo;
  // The unnamed data, or the stream asked for; data.incomplete also for any record
  // that failed.
  FileData data;
  // The named streams, numbered from 1 in this order: the names of the list's first
  // pieces of named data, each once. Where a first piece's record is missing the
  // stream keeps its number but has no header (found false).
  std::vector<NamedStream> streams;
};

// Reads the attribute list of the base record rec (record number baseNumber, its
// header already loaded and repaired; the context's cursor and header copy at the
// list, as the caller's search for it left them) and the records it names. False
// when the list cannot be read. The context's header copy is the base record's
// again on return. Each extension record read takes one from the volume's budget.
// stream: which data goes into out->data, 0 the unnamed data, n the n-th stream.
bool ReadListedFile(NtfsVolume& volume, RecordContext& ctx, std::span<const uint8_t> rec,
                    uint64_t baseNumber, ListedFile* out, uint8_t stream = 0);

}  // namespace tvo::ntfs
