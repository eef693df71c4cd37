// One file or folder that a scan found: a plain record, copied by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "os/file_times.h"
#include "scan/entry_name.h"

namespace tvo {

enum EntryKind : int32_t {
  kKindDeletedFile = 2,
  kKindFolder = 3,  // exists and holds found entries (also the root once something is found)
  kKindDeletedFolder = 4,
  kKindNtfsFileInUse = 8,
  kKindNtfsFolderInUse = 9,
  kKindNtfsOther = 11,
  kKindSpecial = 42,
};

// What a record of the table stands for. Only kFound records are finds; the others
// frame the table or hold a place in it, and keep their names ("drive", "last D",
// "scan2 d", "xxx", "scan2 dummy") only as the texts that the listing prints.
enum class EntryRole : uint8_t {
  kFound = 0,        // a file or folder that a scan found
  kDriveRoot,        // index 0, "drive": the volume's root folder (depth 0)
  kFirstScanEnd,     // "last D": closes the records of the first scan of a FAT or exFAT drive
  kTableEnd,         // "scan2 d": appended after the first scan; the second scan inserts before it
  kFolderCandidate,  // "xxx": the free cluster that the second scan probes as a folder
  kEmptyVolume,      // "scan2 dummy": a second scan without free clusters; the NTFS scan's end
};

// The records that close a stretch of the table or open it: the root record and
// the end records. They sit at the root's level and never hold records of their own.
constexpr bool IsFramingRole(EntryRole r) {
  return r == EntryRole::kDriveRoot || r == EntryRole::kFirstScanEnd || r == EntryRole::kTableEnd ||
         r == EntryRole::kEmptyVolume;
}

// dataFlags: how the data of a find is stored. Bit 0 compressed, bit 1 encrypted,
// bit 2 sparse, bit 3 incomplete: part of what describes the data (the extension
// records that an NTFS attribute list names) is missing, reused or unreadable.
inline constexpr uint8_t kDataCompressed = 1;
inline constexpr uint8_t kDataEncrypted = 2;
inline constexpr uint8_t kDataSparse = 4;
inline constexpr uint8_t kDataIncomplete = 8;

// What an engine keeps in each of its finds beyond the fields every find has (an
// NTFS record number, exFAT stream sizes): a plain struct of its own of at most
// kBytes, kept in the record's bytes so that the record stays a plain value.
struct EngineEntryData {
  static constexpr size_t kBytes = 32;
  template <class T>
  T Get() const {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kBytes);
    T t;
    std::memcpy(&t, bytes, sizeof t);
    return t;
  }
  template <class T>
  void Set(const T& t) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kBytes);
    std::memcpy(bytes, &t, sizeof t);
  }
  alignas(8) unsigned char bytes[kBytes];
};

struct FoundEntry {
  uint64_t fileSize;
  uint64_t startCluster;
  uint64_t startSector;
  int32_t orphaned;
  uint8_t dataFlags;  // kDataCompressed, kDataEncrypted, kDataSparse, kDataIncomplete
  uint8_t conditionFair;
  EntryName name;
  uint8_t attributes;
  char sizeText[18];
  int32_t depth;
  int32_t kind;
  int32_t hasFoundChildren;
  int32_t nothingFoundInside;
  int32_t volumeIndex;
  FileTime modified;  // FAT: write date and time; NTFS: $STANDARD_INFORMATION
  FileTime accessed;  // FAT: last-access date; NTFS: $STANDARD_INFORMATION
  FileTime created;   // FAT: creation date and time; NTFS, exFAT: creation time
  EntryRole role;
  // The engine's own fields of the find.
  EngineEntryData engineData;
};
static_assert(std::is_trivially_copyable_v<FoundEntry>);

// A record of the table that is not a find a user looks for: every record whose
// role is not kFound (index 0 is always the root record), and the kinds of 10 and
// more. The list, the tree and the command line's listing leave them out.
bool IsInternalRecord(const FoundEntry& e, int64_t index);

// A copy of `blank` that stands in the table for `role` (not kFound): its name and
// role, depth 0 for the root record and 1 (the root folder's level) for the others.
FoundEntry RoleEntry(const FoundEntry& blank, EntryRole role);

// Sets name from a UTF-8 text, cut between characters to kEntryNameSize - 1 bytes.
void SetEntryName(FoundEntry& e, const char* utf8);
// sizeText = the decimal text of fileSize.
void SetSizeText(FoundEntry& e);

}  // namespace tvo
