#include "fs/fat/fat_names.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "fs/fat/dir_entry_layout.h"
#include "io/byte_reader.h"
#include "os/codepage.h"

namespace tvo {

namespace {

using namespace fatdir;

// Length of a name field up to its first space.
size_t FieldLength(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != ' ') ++n;
  return n;
}

std::string_view Bytes(const uint8_t* p, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

uint8_t CUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// On these code pages a byte at or above 0x80 may be half a character.
bool TwoByteCodePage(unsigned cp) {
  switch (cp) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361: return true;
    default: return false;
  }
}

// Text in code page cp; 0 is the configured OEM code page.
std::string Decode(const CodePageSet& pages, unsigned cp, std::string_view bytes) {
  return cp == 0 ? pages.OemToUtf8(bytes) : pages.CodePageToUtf8(cp, bytes);
}

std::string Encode(const CodePageSet& pages, unsigned cp, std::string_view utf8Char) {
  return cp == 0 ? pages.Utf8ToOem(utf8Char) : pages.Utf8ToCodePage(cp, utf8Char);
}

// Bytes below 0x80 decode as ASCII in every OEM code page, so the case bits can be
// applied to the text.
void LowerAscii(std::string* s) {
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// "." and the extension in code page cp, with its case bit applied; empty when the
// extension begins with a space.
std::string ExtensionText(const CodePageSet& pages, const uint8_t* name11, uint8_t caseBits,
                          unsigned cp) {
  if (name11[kExtension] == ' ') return {};
  std::string ext = Decode(
      pages, cp, Bytes(name11 + kExtension, FieldLength(name11 + kExtension, kExtensionLength)));
  if (caseBits & kCaseLowerExtension) LowerAscii(&ext);
  return "." + ext;
}

// The 11 name bytes as text in code page cp, with the case bits of byte 12 applied.
// A first byte 0x05 stands for 0xE5.
std::string ShortNameIn(const CodePageSet& pages, const uint8_t* name11, uint8_t caseBits,
                        unsigned cp) {
  std::string base(Bytes(name11 + kName, FieldLength(name11 + kName, kNameLength)));
  if (!base.empty() && static_cast<uint8_t>(base[0]) == kE5StandIn)
    base[0] = static_cast<char>(kDeletedMark);
  std::string text = Decode(pages, cp, base);
  if (caseBits & kCaseLowerBase) LowerAscii(&text);
  return text + ExtensionText(pages, name11, caseBits, cp);
}

// How many bytes at the start of what follows a lost first byte are the rest of
// the lost character. In a two-byte code page, a run of bytes at or above 0x80 made
// of whole characters has an even length; an odd run began with a trail byte.
size_t OrphanedBytes(std::string_view rest, unsigned cp) {
  size_t run = 0;
  if (cp == 65001) {
    while (run < rest.size() && run < 3 && (static_cast<uint8_t>(rest[run]) & 0xC0) == 0x80) ++run;
    return run;
  }
  if (!TwoByteCodePage(cp)) return 0;
  while (run < rest.size() && static_cast<uint8_t>(rest[run]) >= 0x80) ++run;
  return run % 2;
}

// A deleted short name whose first character is lost: '?', then the name from
// the next whole character on.
std::string LostFirstName(const CodePageSet& pages, const uint8_t* entry) {
  const size_t baseLength = FieldLength(entry + kName, kNameLength);
  std::string_view rest = Bytes(entry + kName + 1, baseLength > 0 ? baseLength - 1 : 0);
  rest.remove_prefix(OrphanedBytes(rest, pages.OemCodePage()));
  std::string text = "?" + pages.OemToUtf8(rest);
  const uint8_t caseBits = entry[kReserved];
  if (caseBits & kCaseLowerBase) LowerAscii(&text);
  return text + ExtensionText(pages, entry, caseBits, 0);
}

// Upper case as short-name generators apply it: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic; other characters are left as they are.
uint32_t UpperCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    const bool oddIsLower = (c < 0x138) || (c >= 0x14A && c < 0x178);
    if (oddIsLower) return (c & 1) ? c - 1 : c;
    return (c & 1) ? c : c - 1;  // 0x139-0x148 and 0x179-0x17E pair even lower with odd upper
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Appends the 13 units of a piece, up to its first 0 unit.
void TakePieceUnits(const uint8_t* piece, std::vector<uint16_t>* units) {
  ByteReader r(piece, kSlotSize);
  for (size_t off : kLfnUnitOffsets) {
    const uint16_t u = r.U16(off);
    if (u == 0) return;
    units->push_back(u);
  }
}

bool IsPiece(const uint8_t* slot) { return slot[kAttributes] == kAttrLongName; }

// The piece right before the entry at offset, or null.
const uint8_t* PieceBefore(const uint8_t* folder, size_t folderSize, size_t offset) {
  if (offset < kSlotSize || offset > folderSize || folderSize - offset < kSlotSize) return nullptr;
  const uint8_t* p = folder + offset - kSlotSize;
  return IsPiece(p) ? p : nullptr;
}

// The units of up to 10 pieces right before the entry at offset that carry checksum.
std::vector<uint16_t> PieceUnitsByChecksum(const uint8_t* folder, size_t folderSize, size_t offset,
                                           uint8_t checksum) {
  std::vector<uint16_t> units;
  if (offset > folderSize) return units;
  size_t pos = offset;
  for (int pieces = 0; pieces < 10 && pos >= kSlotSize; ++pieces) {
    const uint8_t* p = folder + pos - kSlotSize;
    if (!IsPiece(p) || p[kLfnChecksum] != checksum) break;
    TakePieceUnits(p, &units);
    pos -= kSlotSize;
  }
  return units;
}

// A guess at the lost first byte of a short name, and the code page it was made in
// (0: the configured one).
struct FirstByte {
  uint8_t stored;
  unsigned codePage;
};

// The first byte as the long name's first unit gives it, taken directly.
FirstByte FirstByteOfFirstUnit(const CodePageSet& pages, const uint8_t* piece) {
  const uint16_t w = ByteReader(piece, kSlotSize).U16(kLfnChars1);
  const std::string oem = pages.Utf8ToOem(Utf16ToUtf8(&w, 1));
  uint8_t b = oem.empty() ? '_' : static_cast<uint8_t>(oem[0]);
  if (oem.size() == 1) b = CUpper(b);
  return {b, 0};
}

bool ForbiddenInShortNames(uint32_t c) {
  return c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
}

// The first bytes that short-name generators make from a long name: they skip
// leading dots and spaces, upper-case, and write '_' for a character that the
// code page cannot hold or that short names forbid. The volume may have been
// written under another code page than the configured one, so the common
// single-byte ones are tried as well.
void AddGeneratedFirstBytes(const CodePageSet& pages, const std::vector<uint16_t>& units,
                            std::vector<FirstByte>* out) {
  size_t i = 0;
  while (i < units.size() && (units[i] == '.' || units[i] == ' ')) ++i;
  if (i == units.size()) return;
  uint32_t c = units[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
      units[i + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  static constexpr unsigned kCodePages[] = {0, 437, 850};
  for (unsigned cp : kCodePages) {
    uint8_t b = '_';
    if (!surrogate && !ForbiddenInShortNames(c)) {
      std::string text;
      AppendCodePoint(&text, UpperCase(c));
      const std::string enc = Encode(pages, cp, text);
      if (!enc.empty()) b = static_cast<uint8_t>(enc[0]);
    }
    if (b == kDeletedMark) b = kE5StandIn;
    out->push_back({b, b < 0x80 ? 0u : cp});
  }
}

// The first byte, among the guesses, that makes the short name's checksum equal
// the piece's. The checksum maps first bytes one to one, so only a few guesses are
// made: a stray piece must not be taken for the entry's own.
bool MatchFirstByte(const CodePageSet& pages, const uint8_t* folder, size_t folderSize,
                    size_t offset, const uint8_t* piece, FirstByte* match) {
  const uint8_t checksum = piece[kLfnChecksum];
  std::vector<FirstByte> guesses{FirstByteOfFirstUnit(pages, piece)};
  AddGeneratedFirstBytes(pages, PieceUnitsByChecksum(folder, folderSize, offset, checksum),
                         &guesses);
  uint8_t copy[kShortNameBytes];
  std::memcpy(copy, folder + offset, kShortNameBytes);
  for (const FirstByte& g : guesses) {
    copy[0] = g.stored;
    if (ShortNameChecksum(copy) == checksum) {
      *match = g;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ShortNameToText(const CodePageSet& pages, const uint8_t* entry) {
  return ShortNameIn(pages, entry, entry[kReserved], 0);
}

uint8_t ShortNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kShortNameBytes; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

bool AssembleLongName(const uint8_t* folder, size_t folderSize, size_t offset, uint8_t checksum,
                      std::string* out) {
  out->clear();
  const std::vector<uint16_t> units = PieceUnitsByChecksum(folder, folderSize, offset, checksum);
  AppendUtf16(out, units.data(), units.size());
  return !out->empty();
}

std::string LiveFolderName(const CodePageSet& pages, const uint8_t* folder, size_t folderSize,
                           size_t offset) {
  const uint8_t* first = PieceBefore(folder, folderSize, offset);
  if (first && (first[kLfnSequence] == 0x01 || first[kLfnSequence] == 0x41)) {
    std::vector<uint16_t> units;
    unsigned s = 1;
    bool lastTaken = false;
    for (size_t pos = offset - kSlotSize;; pos -= kSlotSize) {
      const unsigned b0 = folder[pos + kLfnSequence];
      if ((b0 != s && b0 != s + kLfnLastFlag) || lastTaken) break;
      TakePieceUnits(folder + pos, &units);
      lastTaken = b0 == s + kLfnLastFlag;
      ++s;
      if (pos < kSlotSize) break;
    }
    std::string name;
    AppendUtf16(&name, units.data(), units.size());
    if (!name.empty()) return name;
  }
  return ShortNameToText(pages, folder + offset);
}

std::string DeletedEntryName(const CodePageSet& pages, const uint8_t* folder, size_t folderSize,
                             size_t offset, bool longNames) {
  const uint8_t* entry = folder + offset;
  const uint8_t* piece = PieceBefore(folder, folderSize, offset);
  FirstByte first;
  if (!piece || !MatchFirstByte(pages, folder, folderSize, offset, piece, &first))
    return LostFirstName(pages, entry);
  std::string longName;
  if (longNames && AssembleLongName(folder, folderSize, offset, piece[kLfnChecksum], &longName))
    return longName;
  // The restored byte is decoded in place: it may be the lead byte of a pair.
  uint8_t copy[kShortNameBytes];
  std::memcpy(copy, entry, kShortNameBytes);
  copy[0] = first.stored;
  return ShortNameIn(pages, copy, entry[kReserved], first.codePage);
}

std::string LiveEntryInDeletedFolderName(const CodePageSet& pages, const uint8_t* folder,
                                         size_t folderSize, size_t offset, bool longNames) {
  const uint8_t* entry = folder + offset;
  const uint8_t* piece = PieceBefore(folder, folderSize, offset);
  if (piece && longNames) {
    const uint8_t sum = ShortNameChecksum(entry);
    std::string longName;
    if (sum == piece[kLfnChecksum] && AssembleLongName(folder, folderSize, offset, sum, &longName))
      return longName;
  }
  return ShortNameToText(pages, entry);
}

}  // namespace tvo
