// The NTFS branch of RecoverFoundEntry: the preparation runs before the output
// name is chosen, the copy after the output file has been opened.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fs/ntfs/mft.h"
#include "scan/found_entry.h"
#include "scan/recover_result.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

class NtfsRecovery {
 public:
  explicit NtfsRecovery(VolumeScan& scan) : scan_(scan) {}
  // Reads and repairs the entry's record. Nothing when the frame may go on, else
  // kNtfsRecordBuffer, kNtfsSectorBuffer or kReadError (the record cannot be read).
  std::optional<RecoverBase> Prepare(const FoundEntry& entry, const VolumeInfo& v);
  // Copies the data into the open output file fd (which the caller closes).
  // kRecovered, kNtfsNoData, kShortWrite, kCompressed (a compression unit that does
  // not decompress), kEncrypted, kDamagedData or kIncompleteData (an extension
  // record is missing).
  // Sparse runs and all-zero compression units are left as holes in the output.
  RecoverBase Copy(int fd);

 private:
  RecoverBase CopyData(int fd);

  VolumeScan& scan_;
  ntfs::RecordContext ctx_;
  std::vector<uint8_t> record_;
  uint64_t recordNumber_ = 0;
  std::vector<uint8_t> sector_;
  const VolumeInfo* volume_ = nullptr;
};

}  // namespace tvo
