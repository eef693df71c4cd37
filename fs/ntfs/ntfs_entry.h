// What an NTFS find keeps beyond the fields every find has, in the find's engine
// data.
#pragma once

#include <cstdint>

#include "scan/found_entry.h"

namespace tvo::ntfs {

struct NtfsEntryData {
  uint64_t recordNumber = 0;  // of the find's record in $MFT
  uint64_t parentRef = 0;     // the parent folder's record number (sequence bits cleared)
  // The time the placer compares parents by: a folder's creation time, a file's last
  // access (its file-name attribute's); 0 for a reconstructed folder.
  uint64_t time = 0;
  uint16_t sequence = 0;        // the record's sequence number
  uint16_t parentSequence = 0;  // the sequence number the file name gives its parent
  // A named data stream of a file: the byte of the find's name where ':' parts the
  // file's name from the stream's; 0 for a file's own data.
  uint16_t streamNameAt = 0;
  uint8_t stream = 0;    // 0: the file's own data; n: the record's n-th named data stream
  uint8_t resident = 0;  // 1: the data lies in the record itself
};
// No padding: finds are copied and compared byte for byte.
static_assert(sizeof(NtfsEntryData) == 32);

inline NtfsEntryData NtfsDataOf(const FoundEntry& e) { return e.engineData.Get<NtfsEntryData>(); }
inline void SetNtfsData(FoundEntry& e, const NtfsEntryData& d) { e.engineData.Set(d); }

}  // namespace tvo::ntfs
