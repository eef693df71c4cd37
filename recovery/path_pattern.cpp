#include "recovery/path_pattern.h"

#include <algorithm>
#include <cstdint>

namespace tvo {

char32_t FoldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x178 && c != 0x17F) {
    // Latin Extended-A pairs its letters; the two runs differ in which one is upper.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t c = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if (b >= 0xC2 && b < 0xE0) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
      len = 4;
      c = b & 0x07;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

PathPattern::PathPattern(std::string_view pattern) : text_(pattern) {
  const std::u32string p = DecodeUtf8(pattern);
  for (size_t i = 0; i < p.size(); ++i) {
    Token t;
    const char32_t c = p[i];
    if (c == U'*') {
      if (i + 1 < p.size() && p[i + 1] == U'*') {
        ++i;
        while (i + 1 < p.size() && p[i + 1] == U'*') ++i;
        if (i + 1 < p.size() && p[i + 1] == U'/') {
          ++i;
          t.op = Op::kGlobStarSlash;
        } else {
          t.op = Op::kGlobStar;
        }
      } else {
        t.op = Op::kStar;
      }
    } else if (c == U'?') {
      t.op = Op::kAny;
    } else if (c == U'\\' && i + 1 < p.size()) {
      t.c = FoldCase(p[++i]);
    } else if (c == U'[') {
      // A set runs to the next ']' that is not its first character; without one,
      // '[' is itself.
      size_t j = i + 1;
      Token set;
      set.op = Op::kSet;
      if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
        set.negated = true;
        ++j;
      }
      const size_t first = j;
      bool closed = false;
      for (; j < p.size(); ++j) {
        if (p[j] == U']' && j > first) {
          closed = true;
          break;
        }
        char32_t lo = p[j];
        char32_t hi = lo;
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          hi = p[j + 2];
          j += 2;
        }
        if (lo > hi) std::swap(lo, hi);
        set.ranges.emplace_back(lo, hi);
      }
      if (closed) {
        t = std::move(set);
        i = j;
      } else {
        t.c = U'[';
      }
    } else {
      t.c = FoldCase(c);
    }
    tokens_.push_back(std::move(t));
  }
}

bool PathPattern::TokenMatches(const Token& t, char32_t c, char32_t folded) const {
  switch (t.op) {
    case Op::kChar: return folded == t.c;
    case Op::kAny: return c != U'/';
    case Op::kSet: {
      if (c == U'/') return false;
      bool in = false;
      for (const auto& [lo, hi] : t.ranges)
        if ((c >= lo && c <= hi) || (folded >= FoldCase(lo) && folded <= FoldCase(hi))) in = true;
      return in != t.negated;
    }
    default: return false;
  }
}

// The set of text positions reachable after each token, one row at a time, so
// that any pattern is matched in time proportional to its length times the path's.
bool PathPattern::Matches(std::string_view path) const {
  const std::u32string s = DecodeUtf8(path);
  const size_t n = s.size();
  // Each character is folded once, not once per token that looks at it.
  std::u32string folded(s);
  for (char32_t& c : folded) c = FoldCase(c);
  std::vector<uint8_t> cur(n + 1, 0), next(n + 1, 0);
  cur[0] = 1;
  for (const Token& t : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    switch (t.op) {
      case Op::kStar:
        for (size_t i = 0; i <= n; ++i) {
          if (!cur[i]) continue;
          for (size_t j = i; j <= n; ++j) {
            if (next[j]) break;  // the rest of this run is reached already
            next[j] = 1;
            if (j < n && s[j] == U'/') break;
          }
        }
        break;
      case Op::kGlobStar:
        for (size_t i = 0; i <= n; ++i)
          if (cur[i]) {
            for (size_t j = i; j <= n; ++j) next[j] = 1;
            break;
          }
        break;
      case Op::kGlobStarSlash:
        // Nothing, or any run that ends with '/': from the first position reached
        // on, every position after a '/' is reached too.
        for (size_t i = 0, first = n + 1; i <= n; ++i) {
          if (cur[i]) {
            next[i] = 1;
            first = std::min(first, i);
          }
          if (i >= first && i < n && s[i] == U'/') next[i + 1] = 1;
        }
        break;
      default:
        for (size_t i = 0; i < n; ++i)
          if (cur[i] && TokenMatches(t, s[i], folded[i])) next[i + 1] = 1;
        break;
    }
    cur.swap(next);
  }
  return cur[n] != 0;
}

}  // namespace tvo
