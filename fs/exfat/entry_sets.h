// Entry sets of an exFAT folder: the file entry, its stream extension and its name
// entries, read from a folder's bytes and checked against each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/exfat/entry_layout.h"
#include "fs/exfat/exfat_volume.h"

namespace tvo {

struct ExfatEntrySet {
  size_t offset = 0;     // of the file entry in the folder's bytes
  size_t entries = 0;    // entries the set covers, the file entry included
  bool deleted = false;  // the in-use bit of the file entry is clear
  uint16_t attributes = 0;
  std::string name;  // UTF-8
  ExfatAllocation allocation;
  uint64_t validDataLength = 0;
  // The file entry's stamps: bits 0-31 the DOS-style stamp, 32-39 the 10 ms
  // increment, 40-47 the UTC offset byte (access times have no increment).
  uint64_t modified = 0;
  uint64_t accessed = 0;
  bool IsFolder() const;
};

// The set checksum over entries * 32 bytes, bytes 2 and 3 of the file entry left
// out, every entry type counted with its in-use bit set (as it was written).
uint16_t EntrySetChecksum(const uint8_t* set, size_t entries);

enum class SetCheck {
  kValid,       // a set that holds
  kNoSet,       // no file entry here, or entries that do not belong together
  kIncomplete,  // what lies in the bytes holds, but the set goes on past them
};

// Reads the set whose file entry lies at offset. A live set must be consistent
// (stream extension, name entries, a name length that they hold); a deleted one is
// taken when its checksum matches, and else only when it is consistent too.
SetCheck ReadEntrySet(const uint8_t* bytes, size_t size, size_t offset, ExfatEntrySet* out);

struct FolderEntries {
  std::vector<ExfatEntrySet> sets;
  uint64_t entriesLooked = 0;
  bool ended = false;    // the end mark was met
  size_t endOffset = 0;  // where: the offset of the end mark, else the size
};

// The longest entry set: a file entry and its most secondary entries.
inline constexpr size_t kLongestSetBytes =
    (size_t{exfatdir::kMaxSecondaryCount} + 1) * exfatdir::kEntrySize;

// Every set of a folder's bytes, up to its end mark; without liveFiles, the sets of
// files in use are passed over (the sets of folders and deleted files only).
FolderEntries ReadFolderEntries(const uint8_t* bytes, size_t size, bool liveFiles = true);

}  // namespace tvo
