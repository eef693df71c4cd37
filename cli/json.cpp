/*
 * Escapes arbitrary bytes for JSON or for a terminal, and assembles JSON objects in a string. Both
 * escapers walk their input once and use Utf8SequenceLength to tell whole sequences from stray
 * bytes. An object's body_ stays without its closing brace, which Str adds to a copy, so keys can
 * still be added after reading it.
 */
#include "cli/json.h"

namespace tvo::cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none (a stray
// continuation byte, an overlong form, a surrogate, above U+10FFFF, cut short).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // E0 80 AF would be an overlong "/", and ED A0 80 the surrogate U+D800.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    // F0 below 90 would be overlong, and F4 90 80 80 would be U+110000, past the last code point.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads of b(i + 1) and beyond. Callers keep i below s.size(), so the
  // subtraction cannot wrap.
  if (s.size() - i < len) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xF];
}

}  // namespace

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = Utf8SequenceLength(s, i);
      if (len == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(s.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          AppendHex(out, "\\u", c, 4);
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  return AddRaw(key, JsonString(value));
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  // body_ starts as "{", so a size above 1 means that a member is already there.
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
  body_.append(json);
  return *this;
}

void JsonObject::PrintLine(FILE* out) const {
  const std::string s = Str();
  std::fwrite(s.data(), 1, s.size(), out);
  std::fputc('\n', out);
}

void AppendTerminalText(std::string& out, std::string_view s) {
  size_t kept = 0;  // s[kept, i) goes out as it stands
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      ++i;
      continue;
    }
    const size_t len = c >= 0x80 ? Utf8SequenceLength(s, i) : 1;
    // The backslash is escaped too, as \x5c, so a name that really contains the text \x41 cannot
    // be mistaken for an escaped byte.
    if (len == 0 || c < 0x20 || c == 0x7F || c == '\\') {
      out.append(s.substr(kept, i - kept));
      AppendHex(out, "\\x", c, 2);
      kept = ++i;
    } else {
      i += len;
    }
  }
  out.append(s.substr(kept));
}

std::string TerminalText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendTerminalText(out, s);
  return out;
}

}  // namespace tvo::cli
