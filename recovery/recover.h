// Recovering found entries into the target folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/batch_outputs.h"
#include "scan/recover_result.h"
#include "scan/volume_scan.h"

namespace tvo {

// name inside folder: joined by one '/', or name alone when folder is empty.
std::string JoinPath(const std::string& folder, const std::string& name);

// Where a recover batch writes: the target folder, and whether the batch has found
// it writable yet (it is probed once, with the first file).
struct RecoveryTarget {
  std::string folder;  // at most 399 bytes
  bool probed = false;
};

// Writes the entry at index of the scan's table into target.folder.
// outputPath, when given, receives the path of the file written ("" when none).
// subFolder, when not empty, is a folder path below the target (made level by
// level with safe names) that receives the file instead (--keep-paths).
// outputs, when given, is the record of what the command has written so far: a
// name that the command took itself gives the numbered default name instead of
// 10, and two folder records of one name are kept apart.
RecoverResult RecoverFoundEntry(VolumeScan& scan, RecoveryTarget& target, int64_t index,
                                std::string* outputPath = nullptr,
                                const std::vector<OutputFolder>& subFolder = {},
                                BatchOutputs* outputs = nullptr);

// The volume of the scan's volume still shows the total sector count recorded
// at the scan.
bool VolumeUnchanged(VolumeScan& scan);

}  // namespace tvo
