// One file or folder that a scan found: a plain record, copied by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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
  // its NoFatChain flag (the data is contiguous), and the file entry's modification
  // and access times as stored: bits 0-31 the DOS-style stamp, 32-39 the 10 ms
  // increment, 40-47 the UTC offset byte. 0 elsewhere.
  uint64_t exfatDataLength;
  uint64_t exfatValidLength;
  uint64_t exfatModified;
  uint64_t exfatAccessed;
  uint8_t exfatNoFatChain;
};
static_assert(std::is_trivially_copyable_v<FoundEntry>);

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
