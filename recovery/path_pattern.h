// Shell-style patterns over the paths the listing shows ("DOCS/report.txt"):
// "*" any run of characters within one folder level, "**" any run across levels
// ("**/" also none), "?" one character other than '/', "[abc]", "[a-z]" and
// "[!abc]" one character of (or not of) a set, "\x" the character x itself.
// Letters match whatever their case (Latin, Greek and Cyrillic).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvo {

class PathPattern {
 public:
  explicit PathPattern(std::string_view pattern);
  bool Matches(std::string_view path) const;
  const std::string& Text() const { return text_; }

 private:
  enum class Op { kChar, kAny, kSet, kStar, kGlobStar, kGlobStarSlash };
  struct Token {
    Op op = Op::kChar;
    char32_t c = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kSet, each low to high, unfolded
  };
  // c is a character of the path, folded its case-folded form.
  bool TokenMatches(const Token& t, char32_t c, char32_t folded) const;

  std::string text_;
  std::vector<Token> tokens_;
};

// A character in the form case-insensitive matching compares.
char32_t FoldCase(char32_t c);
// The characters of a UTF-8 text; a byte that starts no well-formed sequence is
// taken as one character of its own value.
std::u32string DecodeUtf8(std::string_view s);

}  // namespace tvo
