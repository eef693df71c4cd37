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

// The folded characters of s into out (kept from call to call, so that a pass over
// many names allocates once).
void FoldInto(std::string_view s, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) out.push_back(FoldCase(NextUtf8Char(s, i)));
}

}  // namespace

FindsMatcher::FindsMatcher(const FindsFilter& filter) : filter_(filter) {
  const std::string& p = filter_.pattern;
  if (p.empty()) return;
  againstPath_ = p.find('/') != std::string::npos;
  if (p.find_first_of("*?[\\") != std::string::npos) pattern_.emplace(p);
  if (p.find_first_of("*[\\") == std::string::npos) FoldInto(p, needle_);
}

bool FindsMatcher::NameAccepted(const FindRow& row, std::string_view folderPath) const {
  if (!pattern_ && needle_.empty()) return true;
  thread_local std::string path;
  std::string_view subject = row.name;
  if (againstPath_ && !folderPath.empty()) {
    path.assign(folderPath);
    path += '/';
    path += row.name;
    subject = path;
  }
  if (pattern_ && pattern_->Matches(subject)) return true;
  if (needle_.empty()) return false;
  thread_local std::u32string folded;
  FoldInto(subject, folded);
  return folded.find(needle_) != std::u32string::npos;
}

bool FindsMatcher::Accepts(const FindRow& row, std::string_view folderPath) const {
  const FindsFilter& f = filter_;
  if (row.IsFolder()) {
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
  return NameAccepted(row, folderPath);
}

}  // namespace tvo::ui
