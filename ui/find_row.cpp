/*
 * Puts finds into one repeatable order. FoldedText turns a name into a case-insensitive key, a
 * character at a time through NextUtf8Char, FoldCase and AppendUtf8; NaturalCompareFolded compares
 * two such keys and falls back on the raw names. RowBefore picks a three-way comparison by column
 * and settles ties by table index. The code keeps no state of its own.
 */
#include "ui/find_row.h"

#include <tuple>

#include "recovery/path_pattern.h"

namespace tvo::ui {

FindCondition FindConditionOf(Condition c) {
  switch (c) {
    case Condition::kNone: return FindCondition::kNone;
    case Condition::kGood: return FindCondition::kGood;
    case Condition::kFair: return FindCondition::kFair;
    case Condition::kEncrypted: return FindCondition::kEncrypted;
    case Condition::kOverwritten: return FindCondition::kOverwritten;
  }
  // Reached by a value that is none of the enumerators; it counts as having no condition.
  return FindCondition::kNone;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character of UTF-8 text s at byte i, i moved to the next one. A byte that
// starts no well-formed sequence stands for itself, as PathPattern reads it.
char32_t NextUtf8Char(std::string_view s, size_t& i) {
  // char may be signed, so the range checks need the byte as unsigned.
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  char32_t c = 0;
  if (b < 0x80) {
    ++i;
    return b;
  }
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0xF5 and up would go beyond
  // U+10FFFF; they get no length and so fail below.
  if (b >= 0xC2 && b < 0xE0) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    len = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF5) {
    len = 4;
    c = b & 0x07;
  }
  // Checked before the loop so that a sequence cut off by the end of s is not read past it. For C3
  // A9, c starts as 3 and the second byte gives (3 << 6) | 0x29 = 0xE9.
  bool ok = len > 0 && i + len <= s.size();
  for (size_t k = 1; ok && k < len; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) ok = false;
    c = (c << 6) | (cont & 0x3F);
  }
  // One byte is passed over, not the whole expected length, so a character starting right after
  // the bad byte is still found.
  if (!ok) {
    ++i;
    return b;
  }
  i += len;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string_view WithoutLostMark(std::string_view s) {
  return !s.empty() && s.front() == '?' ? s.substr(1) : s;
}

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Spells out the sort order, so that it does not hang on the numeric values of the enumerators.
int ConditionRank(FindCondition c) {
  switch (c) {
    case FindCondition::kNone: return 0;
    case FindCondition::kGood: return 1;
    case FindCondition::kFair: return 2;
    case FindCondition::kOverwritten: return 3;
    case FindCondition::kEncrypted: return 4;
  }
  return 0;
}

// Unknown first, then by time.
int CompareTimes(const FileTime& a, const FileTime& b) {
  // An unknown time becomes (false, 0, 0) whatever its other fields hold, so unknown times are all
  // equal and precede the known ones.
  const auto ka =
      std::make_tuple(a.known != 0, a.known ? a.seconds : 0, a.known ? a.nanoseconds : 0u);
  const auto kb =
      std::make_tuple(b.known != 0, b.known ? b.seconds : 0, b.known ? b.nanoseconds : 0u);
  return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

template <typename T>
int CompareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::string FoldedText(std::string_view utf8) {
  std::string out;
  // A starting size, not a limit: a stray byte of 0x80 or more can come out as two bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {  // the common case, one byte each way
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    AppendUtf8(out, FoldCase(NextUtf8Char(utf8, i)));
  }
  return out;
}

int NaturalCompareFolded(std::string_view foldedA, std::string_view foldedB, std::string_view a,
                         std::string_view b) {
  const std::string_view x = WithoutLostMark(foldedA), y = WithoutLostMark(foldedB);
  size_t i = 0, j = 0;
  // Numbers alike in value but not in their leading zeros ("07", "7"): the fewer
  // zeros first, but only when nothing after them differs.
  int zeros = 0;
  while (i < x.size() && j < y.size()) {
    if (IsDigit(x[i]) && IsDigit(y[j])) {
      // zi and zj pass the leading zeros, ei and ej the digits that count. In "07" against "7",
      // one zero is passed on the left, none on the right, and one digit is left on each side.
      size_t zi = i, zj = j;
      while (zi < x.size() && x[zi] == '0') ++zi;
      while (zj < y.size() && y[zj] == '0') ++zj;
      size_t ei = zi, ej = zj;
      while (ei < x.size() && IsDigit(x[ei])) ++ei;
      while (ej < y.size() && IsDigit(y[ej])) ++ej;
      // With zeros gone, more digits means a larger number: "2" has one, "10" two, so 2 comes
      // first. Nothing is converted to an integer, so a long run of digits cannot overflow.
      if (ei - zi != ej - zj) return ei - zi < ej - zj ? -1 : 1;
      if (const int c = x.substr(zi, ei - zi).compare(y.substr(zj, ej - zj)); c != 0)
        return Sign(c);
      // The first pair of runs that differs in zeros decides; later ones do not override it.
      if (zeros == 0 && zi - i != zj - j) zeros = zi - i < zj - j ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // Bytes of UTF-8 compare as their characters do.
    if (x[i] != y[j])
      return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // One key is the start of the other: the shorter comes first, ahead of any difference in zeros.
  if (i < x.size()) return 1;
  if (j < y.size()) return -1;
  if (zeros != 0) return zeros;
  // The raw names part those whose keys are alike, such as "a.txt" and "A.TXT"; 0 is left for
  // names equal byte for byte.
  return Sign(a.compare(b));
}

int NaturalCompare(std::string_view a, std::string_view b) {
  return NaturalCompareFolded(FoldedText(a), FoldedText(b), a, b);
}

bool RowBefore(FindsColumn column, const FindRow& a, const FindRow& b, std::string_view aPath,
               std::string_view bPath) {
  int c = 0;
  switch (column) {
    case FindsColumn::kName: c = NaturalCompareFolded(a.folded, b.folded, a.name, b.name); break;
    case FindsColumn::kSize:
      // false sorts before true, so folders lead; their size is taken as 0 to make them equal
      // among themselves.
      c = CompareValues(std::make_pair(!a.IsFolder(), a.IsFolder() ? 0 : a.size),
                        std::make_pair(!b.IsFolder(), b.IsFolder() ? 0 : b.size));
      break;
    case FindsColumn::kCondition:
      c = CompareValues(ConditionRank(a.condition), ConditionRank(b.condition));
      break;
    case FindsColumn::kModified: c = CompareTimes(a.modified, b.modified); break;
    case FindsColumn::kCreated: c = CompareTimes(a.created, b.created); break;
    case FindsColumn::kAccessed: c = CompareTimes(a.accessed, b.accessed); break;
    case FindsColumn::kType:
      c = CompareValues(!a.IsFolder(), !b.IsFolder());
      if (c == 0) c = Sign(a.typeName.compare(b.typeName));
      break;
    case FindsColumn::kStart: c = CompareValues(a.start, b.start); break;
    case FindsColumn::kPath:
      c = NaturalCompare(aPath, bPath);
      if (c == 0) c = NaturalCompareFolded(a.folded, b.folded, a.name, b.name);
      break;
  }
  if (c != 0) return c < 0;
  // Two different records never tie, which lets an unstable std::sort and a later merge agree on
  // the order. A row is not before itself, as std::sort requires.
  return a.index < b.index;
}

}  // namespace tvo::ui
