// Text conversion. Every name inside the program is UTF-8; short FAT names are in
// the OEM code page of the volume (CP936 unless chosen otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tvo {

// The code pages that names are read in: the OEM code page (CP936 unless chosen
// otherwise) and, opened on first use and kept, the others that a volume may have
// been written under. A front end keeps one and hands it to what decodes names.
// Safe to use from several threads.
class CodePageSet {
 public:
  CodePageSet();
  ~CodePageSet();
  CodePageSet(const CodePageSet&) = delete;
  CodePageSet& operator=(const CodePageSet&) = delete;

  // Sets the OEM code page by number (936, 437, 850, 65001 ...). False when iconv
  // does not know it; the previous one stays.
  bool SetOemCodePage(unsigned codePage);
  unsigned OemCodePage() const;

  // Decodes bytes of the OEM code page into UTF-8. A byte or sequence that cannot be
  // decoded becomes "_", so the result is always valid UTF-8.
  std::string OemToUtf8(std::string_view oem) const;

  // Encodes one UTF-8 character (CharToOemA of a single character) into the OEM code
  // page. Returns the bytes, or "" when the code page has no such character.
  std::string Utf8ToOem(std::string_view utf8Char) const;

  // The same two conversions in a code page other than the configured one. An
  // unknown code page decodes as the configured one and encodes to "".
  std::string CodePageToUtf8(unsigned codePage, std::string_view bytes) const;
  std::string Utf8ToCodePage(unsigned codePage, std::string_view utf8Char) const;

 private:
  struct Converters;
  std::unique_ptr<Converters> converters_;
};

// Appends UTF-16 units as UTF-8: every unit (those up to 0xFF included) is a code
// point; surrogate pairs are joined; a lone surrogate becomes "_".
void AppendUtf16(std::string* out, const uint16_t* units, size_t count);
std::string Utf16ToUtf8(const uint16_t* units, size_t count);
// Appends the UTF-8 of one code point.
void AppendCodePoint(std::string* out, uint32_t cp);

// Copies s into dst of size cap (NUL-terminated), cutting only between characters.
void CopyUtf8Bounded(char* dst, size_t cap, std::string_view s);
// How many bytes of s CopyUtf8Bounded copies into cap bytes.
size_t Utf8BoundedLength(std::string_view s, size_t cap);

}  // namespace tvo
