// The shell-style patterns of recover --match on the paths the listing shows.
#include <gtest/gtest.h>

#include "recovery/path_pattern.h"

namespace tvo {
namespace {

struct Case {
  const char* pattern;
  const char* path;
  bool match;
};

TEST(PathPattern, TableOfPaths) {
  const Case cases[] = {
      {"*.jpg", "holiday.jpg", true},
      {"*.jpg", "PHOTOS/holiday.jpg", false},  // "*" stays within one level
      {"*/*.jpg", "PHOTOS/holiday.jpg", true},
      {"**.jpg", "PHOTOS/2024/holiday.jpg", true},
      {"**/*.jpg", "holiday.jpg", true},  // "**/" may stand for no folder at all
      {"**/*.jpg", "a/b/c/holiday.jpg", true},
      {"PHOTOS/**", "PHOTOS/2024/x.bin", true},
      {"PHOTOS/**", "PHOTOSX/x.bin", false},
      {"photos/*.JPG", "PHOTOS/Holiday.jpg", true},  // either case
      {"ÉTÉ/*", "été/plage.png", true},
      {"ПРИВЕТ.txt", "привет.TXT", true},
      {"报告*.doc", "报告2024.doc", true},
      {"报告?.doc", "报告一.doc", true},  // "?" is one character, not one byte
      {"报告?.doc", "报告一二.doc", false},
      {"?", "/", false},
      {"a?b", "a/b", false},
      {"[abc]*", "beta.txt", true},
      {"[!abc]*", "beta.txt", false},
      {"[a-c]x", "Bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[", "[", true},  // an unclosed set is the character itself
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"?___20~1.DOC", "?___20~1.DOC", true},  // a name that lost its first character
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathPattern(c.pattern).Matches(c.path), c.match) << c.pattern << " on " << c.path;
}

// Many stars on a long path that does not match end at once: the match keeps one
// row of reachable positions per token, so it never backtracks.
TEST(PathPattern, StarsDoNotBacktrack) {
  const std::string path(4000, 'a');
  EXPECT_FALSE(PathPattern("*a*a*a*a*a*a*a*a*a*a*a*a*b").Matches(path));
  EXPECT_FALSE(PathPattern("**a**a**a**a**a**a**a**a**b").Matches(path));
  EXPECT_TRUE(PathPattern("*a*a*a*a*a*a*a*a*a*a*a*a").Matches(path));
}

}  // namespace
}  // namespace tvo
