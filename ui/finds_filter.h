// Which finds the list lets through: a name pattern, type groups, a size range, a
// range of modification dates and the conditions to include. Plain C++, no Qt.
//
//   FindsFilter f;
//   f.pattern = "*.jpg";
//   f.groups = GroupBit(TypeGroup::kPictures);
//   FindsMatcher m(f);            // the pattern parsed once
//   if (m.Accepts(row, folderPath)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recovery/path_pattern.h"
#include "scan/file_types.h"
#include "ui/find_row.h"

namespace tvo::ui {

// The conditions a filter includes; each takes in those before it.
enum class ConditionChoice : uint8_t {
  kGoodOnly,            // good files only
  kIncludeFair,         // and those that may be in part overwritten (and encrypted ones)
  kIncludeOverwritten,  // and those known to be overwritten
};

struct FindsFilter {
  // The CLI's --match rules ("*.jpg", "DCIM/**"); text without '*', '[' or '\' is
  // also looked for as a part of the name, whatever its case ("mg_07" finds
  // "?MG_0770.JPG", and so does "?MG"). A pattern with '/' is matched against the
  // find's path from the root ("DCIM/100CANON/IMG_1.JPG"), any other against its
  // name. Empty: every name.
  std::string pattern;
  // Files of these groups only; folders only while every group is chosen.
  TypeGroupSet groups = kAllTypeGroups;
  // Files of these sizes only (bytes, both ends included); folders only while
  // neither end is set.
  std::optional<uint64_t> minSize, maxSize;
  // Finds modified within these times only (seconds since 1970 UTC, both ends
  // included); a find whose time is not known is then left out.
  std::optional<int64_t> modifiedFrom, modifiedTo;
  // Folders have no condition and are never left out for it.
  ConditionChoice condition = ConditionChoice::kIncludeFair;

  bool operator==(const FindsFilter&) const = default;
};

class FindsMatcher {
 public:
  explicit FindsMatcher(const FindsFilter& filter);

  // folderPath: the path of the folder that holds the row ("" for the root, else
  // "DCIM/100CANON"), and the same folded (FoldedText), read only by a pattern with
  // '/'. May be called from several threads at once.
  bool Accepts(const FindRow& row, std::string_view folderPath,
               std::string_view foldedFolderPath) const;

 private:
  bool NameAccepted(const FindRow& row, std::string_view folderPath,
                    std::string_view foldedFolderPath) const;

  FindsFilter filter_;
  std::optional<PathPattern> pattern_;  // set when the text has wildcards
  std::string needle_;                  // folded; set when the text is also looked for as a part
  bool againstPath_ = false;
};

}  // namespace tvo::ui
