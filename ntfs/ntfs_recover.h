// The NTFS branch of RecoverFoundEntry: the preparation runs before the output
// name is chosen, the copy after the output file has been opened.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/mft.h"
#include "scan/found_entry.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo {

class NtfsRecovery {
 public:
  explicit NtfsRecovery(VolumeScan& scan) : scan_(scan) {}
  // Reads and repairs the entry's record. 0 when the frame may go on, else the
  // base result: 21 (record buffer), 20 (sector buffer), 6 (the record cannot be read).
  int Prepare(const FoundEntry& entry, const VolumeInfo& v);
  // Copies the data into the open output file fd (which the caller closes).
  // Base result 1, 3, 12, 30 (a compression unit that does not decompress), 31
  // (encrypted), 60 or 61 (an extension record is missing: the data is incomplete).
  // Sparse runs and all-zero compression units are left as holes in the output.
  int Copy(int fd);

 private:
  int CopyData(int fd);

  VolumeScan& scan_;
  ntfs::RecordContext ctx_;
  std::vector<uint8_t> record_;
  uint64_t recordNumber_ = 0;
  std::vector<uint8_t> sector_;
  const VolumeInfo* volume_ = nullptr;
};

}  // namespace tvo
