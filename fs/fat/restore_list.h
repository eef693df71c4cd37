// The live files of the volume's system-restore folder "_RESTORE\TEMP", which hold
// copies of files deleted elsewhere: a deleted entry whose start cluster one of them
// uses is recovered along that copy's chain.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace tvo {

// A live file of "_RESTORE\TEMP": bytes 14 to 31 of its directory entry and its cluster.
struct RestoreTempEntry {
  uint8_t entryTail[18];
  uint32_t startCluster;
};
static_assert(std::is_trivially_copyable_v<RestoreTempEntry>);

struct RestoreList {
  // The first scan has read the folder; until then nothing is taken from it.
  bool listed = false;
  uint32_t tempCluster = 0;  // the first cluster of "TEMP"
  std::vector<RestoreTempEntry> entries;
};

}  // namespace tvo
