// The one catalog of the program's user-visible texts, for the window and the
// command line alike: one table per language (texts_zh.cpp, texts_en.cpp), looked
// up by TextId. A language is added as a table of its own and a Language value; a
// text that a table lacks is taken from the Chinese one, which holds every text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "texts/text_id.h"

namespace tvo::texts {

enum class Language : uint8_t { kChinese, kEnglish };

// The language of Get and Format without one: Chinese unless set.
void SetLanguage(Language language);
Language CurrentLanguage();

// The text of id in the language.
std::string_view Get(TextId id);
std::string_view Get(TextId id, Language language);

// One argument of a text: a letter, a number or a piece of text, held as text.
class Arg {
 public:
  Arg(char letter) : text_(1, letter) {}
  Arg(std::string_view text) : text_(text) {}
  Arg(const std::string& text) : text_(text) {}
  Arg(const char* text) : text_(text ? text : "") {}
  Arg(uint64_t number) : text_(std::to_string(number)) {}
  Arg(uint32_t number) : text_(std::to_string(number)) {}
  Arg(int number) : text_(std::to_string(number)) {}
  std::string_view View() const { return text_; }

 private:
  std::string text_;
};

// The text with its arguments in place of {0}, {1}, ...: each placeholder once, in
// one pass, so an argument that itself holds "{0}" stays as it is. A placeholder
// without its argument is left out.
std::string Format(TextId id, std::initializer_list<Arg> args);
std::string Format(TextId id, Language language, std::initializer_list<Arg> args);
std::string FormatText(std::string_view pattern, std::initializer_list<Arg> args);

}  // namespace tvo::texts
