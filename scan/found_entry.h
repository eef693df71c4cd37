// One file or folder that a scan found: a plain record, copied by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/file_times.h"

namespace tvo {

// 255 UTF-16 units take at most 765 bytes of UTF-8, plus the terminating NUL.
inline constexpr size_t kEntryNameSize = 768;

enum EntryKind : int32_t {
  kKindDeletedFile = 2,
  kKindFolder = 3,         // exists and holds found entries (also the root once something is found)
  kKindDeletedFolder = 4,
  kKindNtfsFileInUse = 8,
  kKindNtfsFolderInUse = 9,
  kKindNtfsOther = 11,
  kKindSpecial = 42,
};

// What a record stands for beyond its kind. The root record, the end sentinels and
// the kinds of 10 and more are known by their place and kind; the second scan's
// record under test ("xxx" until it proves to be a folder) carries its role, so
// that a user's file named "xxx..." is never taken for it.
enum EntryRole : uint8_t {
  kRoleFound = 0,
  kRolePlaceholder = 1,
};

// ntfsDataFlags bit 3: some of the file's records (extension records that its
// attribute list names) are missing, reused or unreadable.
inline constexpr uint8_t kNtfsDataIncomplete = 8;

struct FoundEntry {
  uint64_t mftRecordNumber;
  int32_t ntfsResident;
  uint64_t fileSize;
  uint64_t startCluster;
  uint64_t startSector;
  uint64_t ntfsParentRef;
  uint64_t ntfsTime;
  int32_t orphaned;
  uint8_t ntfsDataFlags;  // bit 0 compressed, bit 1 encrypted, bit 2 sparse, bit 3 incomplete
  uint8_t conditionFair;
  char name[kEntryNameSize];
  uint8_t attributes;
  char sizeText[18];
  int32_t depth;
  int32_t kind;
  int32_t hasFoundChildren;
  int32_t nothingFoundInside;
  int32_t volumeIndex;
  // exFAT: the stream extension's data length (folders too) and valid data length,
  // and its NoFatChain flag (the data is contiguous). 0 elsewhere.
  uint64_t exfatDataLength;
  uint64_t exfatValidLength;
  uint8_t exfatNoFatChain;
  FileTime modified;  // FAT: write date and time; NTFS: $STANDARD_INFORMATION
  FileTime accessed;  // FAT: last-access date; NTFS: $STANDARD_INFORMATION
  uint8_t role;       // EntryRole
};
static_assert(std::is_trivially_copyable_v<FoundEntry>);

// A record of the table that is not a find a user looks for: the drive's root
// record (index 0), the end sentinels "last D", "scan2 d" and "scan2 dummy"
// (depth below 1), the second scan's record under test, and the kinds of 10 and
// more. The list, the tree and the command line's listing leave them out.
bool IsInternalRecord(const FoundEntry& e, int64_t index);

// Sets name from a UTF-8 text, cut between characters when too long.
void SetEntryName(FoundEntry& e, const char* utf8);
// sizeText = the decimal text of fileSize.
void SetSizeText(FoundEntry& e);

// A live file of "_RESTORE\TEMP": bytes 14 to 31 of its directory entry and its cluster.
struct RestoreTempEntry {
  uint8_t entryTail[18];
  uint32_t startCluster;
};
static_assert(std::is_trivially_copyable_v<RestoreTempEntry>);

}  // namespace tvo
