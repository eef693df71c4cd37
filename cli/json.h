// A tiny JSON writer for trovanto-cli's --json output: one object per line, keys in
// the order they are added. Strings are written as valid JSON whatever bytes they
// hold: control bytes become \u00XX, and a byte that does not start a well-formed
// UTF-8 sequence (raw bytes from a disk) becomes \ufffd.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tvo::cli {

// s as a JSON string literal, quotes included.
std::string JsonString(std::string_view s);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value ? value : ""));
  }
  JsonObject& Add(std::string_view key, const std::string& value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, bool value) {
    return AddRaw(key, value ? "true" : "false");
  }
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) JsonObject& Add(std::string_view key,
                                                                             T value) {
    if constexpr (std::is_signed_v<T>)
      return AddRaw(key, std::to_string(static_cast<long long>(value)));
    else
      return AddRaw(key, std::to_string(static_cast<unsigned long long>(value)));
  }
  // A single character (a drive letter) is written as a one-character string.
  JsonObject& Add(std::string_view key, char value) {
    return Add(key, std::string_view(&value, 1));
  }
  JsonObject& AddNull(std::string_view key) { return AddRaw(key, "null"); }
  // value must already be valid JSON (a nested object's Str(), say).
  JsonObject& AddRaw(std::string_view key, std::string_view json);

  // The object, "{...}", without a newline.
  std::string Str() const { return body_ + "}"; }
  // Writes the object and a newline.
  void PrintLine(FILE* out) const;

 private:
  std::string body_ = "{";
};

// s made safe for a terminal line: control bytes (escape sequences from a disk
// label, say) and bytes that are not well-formed UTF-8 are shown as \xNN.
std::string TerminalText(std::string_view s);
// The same text appended to out.
void AppendTerminalText(std::string& out, std::string_view s);

}  // namespace tvo::cli
