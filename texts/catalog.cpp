/*
 * Looks up texts by id in one table per language and fills in their numbered placeholders. The
 * first lookup turns both entry lists into arrays indexed by id, which later lookups share and
 * only read. The current language is a single atomic, read by the calls that name no language.
 */
#include "texts/catalog.h"

#include <array>
#include <atomic>
#include <span>

#include "texts/tables.h"

namespace tvo::texts {

namespace {

std::atomic<Language> g_language{Language::kChinese};

using Table = std::array<std::string_view, kTextIdCount>;

// A language's table indexed by id; an id the table does not name is null.
Table IndexOf(std::span<const TextEntry> entries) {
  Table t{};
  for (const TextEntry& e : entries) t[static_cast<size_t>(e.id)] = e.text;
  return t;
}

const Table& TableOf(Language language) {
  static const Table chinese = IndexOf(ChineseTexts());
  static const Table english = IndexOf(EnglishTexts());
  return language == Language::kEnglish ? english : chinese;
}

}  // namespace

void SetLanguage(Language language) { g_language = language; }
Language CurrentLanguage() { return g_language; }

std::string_view Get(TextId id) { return Get(id, CurrentLanguage()); }

std::string_view Get(TextId id, Language language) {
  const auto i = static_cast<size_t>(id);
  if (i >= kTextIdCount) return {};
  const std::string_view own = TableOf(language)[i];
  // A null data pointer means the table lacks the id, while a text entered as "" has a non-null
  // one and is returned as it is. English has no kOk, so that lookup goes on to the Chinese table.
  if (own.data() != nullptr || language == Language::kChinese) return own;
  return TableOf(Language::kChinese)[i];
}

std::string FormatText(std::string_view pattern, std::initializer_list<Arg> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (size_t i = 0; i < pattern.size();) {
    // Only one digit fits between the braces: "{7}" is a placeholder, "{10}" is copied unchanged.
    // The length test keeps both look-ahead reads inside the pattern.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      const auto n = static_cast<size_t>(pattern[i + 1] - '0');
      if (n < args.size()) out += (args.begin() + n)->View();
      i += 3;
      continue;
    }
    out += pattern[i++];
  }
  return out;
}

std::string Format(TextId id, std::initializer_list<Arg> args) { return FormatText(Get(id), args); }

std::string Format(TextId id, Language language, std::initializer_list<Arg> args) {
  return FormatText(Get(id, language), args);
}

}  // namespace tvo::texts
