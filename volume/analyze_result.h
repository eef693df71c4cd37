// What the analysis of a volume's boot sector came to. The numbers are those that
// the command line's analyze command prints.
#pragma once

namespace tvo {

enum class AnalyzeResult {
  kUnsupported =
      0,  // the file system is not supported, its geometry does not hold, or a read failed
  kAnalyzed = 1,
  kNoAccess = 2,  // the drive cannot be opened (no rights)
};

}  // namespace tvo
