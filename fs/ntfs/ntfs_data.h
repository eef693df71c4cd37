// The data of a file of the table, read at any offset: what a recovery writes, a
// preview shows and a mounted view serves.
//
// Resident data comes from the record. Non-resident data follows the runs in VCN
// order: the clusters of a missing piece (an extension record that is gone) read as
// zeros, sparse runs and all-zero compression units are holes, compression units are
// decompressed when they are read (the unit last decoded is kept). The data ends at
// the initialized size, a sparse or compressed file at its data size (zeros after
// the initialized size).
//
// A sector that cannot be read is zeros and everything around it is read; a
// compression unit that cannot be read whole, or does not decompress, is zeros as a
// whole and the units after it are decoded. Those bytes are counted once each
// (UnreadableBytes), and the whole, read to its end, comes to kUnreadableParts for
// sectors that could not be read, else kDamagedData for units that did not decode.
//
// Where the copy cannot go on, the data stops: at the start for what the record
// alone rules out (no data attribute kNtfsNoData, encrypted kEncrypted, a damaged
// run list or resident value kDamagedData, an attribute list whose pieces are gone
// kIncompleteData, a compression unit of a size never formatted kCompressed), at the
// run that leaves the volume (kNtfsNoData), where the runs end before the initialized
// size (kDamagedData), or at a compression unit that is missing without the record
// saying so (kDamagedData). Otherwise, once read to its end, the whole is kRecovered,
// kIncompleteData (gaps read as zeros) or kDamagedData (an initialized size past the
// volume, overlapping pieces).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fs/engine.h"
#include "fs/ntfs/mft.h"
#include "scan/recover_result.h"

namespace tvo::ntfs {

// The data of record `record` of the volume's table: its own data, or with stream n
// its n-th named stream (as NamedStreams, or an attribute list, number them). Null
// when it cannot be had at all: *refused is kReadError (the record cannot be located
// or read: the map is not this volume's or not open) or kNtfsRecordBuffer (no memory).
std::unique_ptr<FindData> OpenNtfsData(NtfsVolume volume, uint64_t record, RecoverBase* refused,
                                       uint8_t stream = 0);

// The stretches of the data (offset, length) read so far that are zeros because they
// could not be read or decoded, in ascending order; none for data that OpenNtfsData
// did not make.
std::vector<std::pair<uint64_t, uint64_t>> LostStretchesOf(const FindData& data);

}  // namespace tvo::ntfs
