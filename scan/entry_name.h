// The name of a found entry. Most names are short, so the text is kept inside the
// entry; a longer one is kept once for the whole program in a store of names that
// is never emptied, so that a copy of an entry stays valid wherever it goes and
// the entry remains a plain record that can be copied byte by byte.
#pragma once

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tvo {

// 255 UTF-16 units take at most 765 bytes of UTF-8, plus the terminating NUL.
inline constexpr size_t kEntryNameSize = 768;

class EntryName {
 public:
  // Bytes of text kept inside the entry.
  static constexpr size_t kInlineBytes = 55;

  const char* c_str() const { return long_ ? long_ : text_; }
  operator const char*() const { return c_str(); }
  std::string_view view() const {
    return long_ ? std::string_view(long_) : std::string_view(text_, strnlen(text_, sizeof text_));
  }
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return c_str()[0] == '\0'; }

  // The text utf8, cut between characters to at most kEntryNameSize - 1 bytes. Two
  // entries named alike are alike byte for byte: the bytes after a short text are
  // zeros, and a long text is kept once.
  void Set(std::string_view utf8);
  void Clear() { *this = EntryName{}; }

  friend bool operator==(const EntryName& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const EntryName& a, const char* b) { return a.view() == b; }
  friend bool operator==(const EntryName& a, const std::string& b) { return a.view() == b; }

 private:
  char text_[kInlineBytes + 1] = {};
  const char* long_ = nullptr;  // in the store of names, NUL-terminated
};

std::ostream& operator<<(std::ostream& out, const EntryName& name);

}  // namespace tvo
