// The tables of the catalog, one per language, for texts/catalog.cpp and the tests.
#pragma once

#include <span>
#include <string_view>

#include "texts/text_id.h"

namespace tvo::texts {

struct TextEntry {
  TextId id;
  std::string_view text;
};

// Every text, as the program shows it in Chinese.
std::span<const TextEntry> ChineseTexts();
// The texts that exist in English so far.
std::span<const TextEntry> EnglishTexts();

}  // namespace tvo::texts
