// A find as the list shows it: what its columns, its order and its filters read of
// the find's record, copied out of the table of finds once. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fs/engine.h"
#include "os/file_times.h"
#include "scan/file_types.h"

namespace tvo::ui {

// A find's condition as the list and its filter take it: the engine's condition,
// and the files whose clusters are known to hold other data now.
enum class FindCondition : uint8_t {
  kNone,         // a folder: no condition
  kGood,         // every cluster is still free
  kFair,         // some may be in use again
  kOverwritten,  // some are known to hold other data
  kEncrypted,    // cannot be read without its key
};

FindCondition FindConditionOf(Condition c);

// What the row's icon shows.
enum class FindLook : uint8_t {
  kFile,
  kFolder,         // a folder that exists
  kDeletedFolder,  // a deleted folder that the first scan found in its parent
  kLostFolder,     // a deleted folder that the lost-folder scan found, or whose parent is unknown
};

struct FindRow {
  int64_t index = 0;    // the record's index in the table of finds
  int64_t folder = 0;   // the index of the folder record that holds it; 0 for the root
  uint32_t pathId = 0;  // the path of that folder, in the model's list of folder paths
  int32_t kind = 0;
  uint64_t size = 0;   // files only
  uint64_t start = 0;  // the start column's number; 0 where the find has none
  FileTime modified = kNoFileTime;
  FileTime created = kNoFileTime;
  FileTime accessed = kNoFileTime;
  FindLook look = FindLook::kFile;
  FindCondition condition = FindCondition::kNone;
  TypeGroup group = TypeGroup::kOther;
  std::string name;      // UTF-8, as the table holds it
  std::string folded;    // the name as FoldedText gives it: what sorting and searching compare
  std::string typeName;  // files: "JPEG 图像"; empty for folders

  bool IsFolder() const { return look != FindLook::kFile; }
};

// UTF-8 text with each character in the form that case-insensitive matching
// compares (FoldCase); a byte that starts no well-formed sequence is taken as the
// character of its value, as PathPattern reads it. Byte order of folded texts is
// the order of their characters.
std::string FoldedText(std::string_view utf8);

// Names in the order people expect of file names: letters whatever their case
// (Latin, Greek, Cyrillic), runs of digits by their value ("IMG_2" before "IMG_10"),
// a leading '?' (a deleted name's lost first character) passed over. Names that
// compare alike so are ordered by their bytes. <0, 0 or >0.
int NaturalCompare(std::string_view a, std::string_view b);
// The same order over names already folded (FoldedText), with their own bytes
// (a, b) for the last word.
int NaturalCompareFolded(std::string_view foldedA, std::string_view foldedB, std::string_view a,
                         std::string_view b);

// The list's columns.
enum class FindsColumn : int {
  kName,
  kSize,
  kCondition,
  kModified,
  kCreated,
  kAccessed,
  kType,
  kStart,
  kPath,  // the folder that holds the find, in the views that span folders
};
inline constexpr int kFindsColumnCount = 9;

// Whether row a sorts before row b on the column, ascending, by the column's typed
// value: sizes as numbers (folders, which have none, first), dates as dates (unknown
// first), conditions from good to encrypted, numbers of the start column (blank
// first), names and paths in the natural order. Rows alike on the column are in
// table order, so the order is total and the same every time. aPath and bPath are
// the paths of the folders that hold them (for kPath).
bool RowBefore(FindsColumn column, const FindRow& a, const FindRow& b, std::string_view aPath,
               std::string_view bPath);

}  // namespace tvo::ui
