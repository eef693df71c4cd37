/*
 * Decides row by row whether a find passes a FindsFilter. The constructor splits the pattern text
 * into a wildcard pattern, a folded substring, or both; Accepts runs the cheap tests on numbers
 * first and leaves the text to NameAccepted. After construction the matcher is only read.
 */
#include "ui/finds_filter.h"

namespace tvo::ui {

namespace {

bool Includes(ConditionChoice choice, FindCondition c) {
  switch (c) {
    case FindCondition::kNone:
    case FindCondition::kGood: return true;
    case FindCondition::kFair:
    case FindCondition::kEncrypted: return choice != ConditionChoice::kGoodOnly;
    case FindCondition::kOverwritten: return choice == ConditionChoice::kIncludeOverwritten;
  }
  return true;
}

}  // namespace

FindsMatcher::FindsMatcher(const FindsFilter& filter) : filter_(filter) {
  const std::string& p = filter_.pattern;
  if (p.empty()) return;
  againstPath_ = p.find('/') != std::string::npos;
  // A text with '?' but no other wildcard gets both forms: "?MG" is tried as a pattern and also
  // sought as the literal characters.
  if (p.find_first_of("*?[\\") != std::string::npos) pattern_.emplace(p);
  if (p.find_first_of("*[\\") == std::string::npos) needle_ = FoldedText(p);
}

bool FindsMatcher::NameAccepted(const FindRow& row, std::string_view folderPath,
                                std::string_view foldedFolderPath) const {
  if (!pattern_ && needle_.empty()) return true;
  const bool path = againstPath_ && !folderPath.empty();
  // One buffer per thread: it keeps its capacity from row to row and is not shared between threads
  // calling at once.
  thread_local std::string joined;
  if (pattern_) {
    std::string_view subject = row.name;
    if (path) {
      joined.assign(folderPath).append(1, '/').append(row.name);
      subject = joined;
    }
    if (pattern_->Matches(subject)) return true;
  }
  // An empty needle would be found in every name, so a failed pattern must end here.
  if (needle_.empty()) return false;
  if (!path) return row.folded.find(needle_) != std::string::npos;
  joined.assign(foldedFolderPath).append(1, '/').append(row.folded);
  return joined.find(needle_) != std::string::npos;
}

bool FindsMatcher::Accepts(const FindRow& row, std::string_view folderPath,
                           std::string_view foldedFolderPath) const {
  const FindsFilter& f = filter_;
  if (row.IsFolder()) {
    // Any limit on type or size shuts folders out, since they have neither.
    if (f.groups != kAllTypeGroups || f.minSize || f.maxSize) return false;
  } else {
    if ((f.groups & GroupBit(row.group)) == 0) return false;
    if (f.minSize && row.size < *f.minSize) return false;
    if (f.maxSize && row.size > *f.maxSize) return false;
    if (!Includes(f.condition, row.condition)) return false;
  }
  if (f.modifiedFrom || f.modifiedTo) {
    if (!row.modified.known) return false;
    if (f.modifiedFrom && row.modified.seconds < *f.modifiedFrom) return false;
    if (f.modifiedTo && row.modified.seconds > *f.modifiedTo) return false;
  }
  return NameAccepted(row, folderPath, foldedFolderPath);
}

}  // namespace tvo::ui
