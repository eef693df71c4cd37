/*
 * Turns FAT folder slots into UTF-8 names, taking the long name where the slots before an entry
 * still support it and the 8.3 name otherwise. Long-name pieces lie in reverse order before their
 * short entry, so the walks step backwards from the entry and gather the text front to back. The
 * one-byte checksum in a piece ties it to the 11 short-name bytes; for a deleted entry it also
 * proves a guess at the overwritten first byte. No state is kept between calls, and callers pass
 * the offset of a whole slot inside the folder buffer.
 */
#include "fat/fat_names.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "fat/dir_entry_layout.h"
#include "platform/byte_reader.h"
#include "platform/codepage.h"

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

std::string ExtensionText(const uint8_t* entry) {
  if (entry[kExtension] == ' ') return {};
  return "." + OemToUtf8(Bytes(entry + kExtension, FieldLength(entry + kExtension, kExtensionLength)));
}

uint8_t CUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// On these code pages one byte may be half a character, so the base is decoded as
// one string with the restored byte in place.
bool TwoByteOemCodePage() {
  switch (OemCodePage()) {
    case 932: case 936: case 949: case 950: case 1361: case 65001:
      return true;
    default:
      return false;
  }
}

// Appends the 13 units of a piece, up to its first 0 unit.
void TakePieceUnits(const uint8_t* piece, std::vector<uint16_t>* units) {
  ByteReader r(piece, kSlotSize);
  for (size_t off : kLfnUnitOffsets) {
    const uint16_t u = r.U16(off);
    // A zero unit ends the name, and the filler after it must not reach the text. A name that
    // fills the piece exactly has no zero.
    if (u == 0) return;
    units->push_back(u);
  }
}

bool IsPiece(const uint8_t* slot) { return slot[kAttributes] == kAttrLongName; }

// The piece right before the entry at offset, or null.
const uint8_t* PieceBefore(const uint8_t* folder, size_t folderSize, size_t offset) {
  // The second test must precede the subtraction, which would otherwise wrap; the third requires
  // the entry itself to fit too.
  if (offset < kSlotSize || offset > folderSize || folderSize - offset < kSlotSize) return nullptr;
  const uint8_t* p = folder + offset - kSlotSize;
  return IsPiece(p) ? p : nullptr;
}

}  // namespace

std::string ShortNameToText(const uint8_t* entry) {
  std::string name = OemToUtf8(Bytes(entry + kName, FieldLength(entry + kName, kNameLength)));
  return name + ExtensionText(entry);
}

// Rotates the 8-bit sum right by one, then adds the next byte modulo 256: a sum of 0x41 becomes
// 0xA0 before the addition.
uint8_t ShortNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kShortNameBytes; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

bool AssembleLongName(const uint8_t* folder, size_t folderSize, size_t offset, uint8_t checksum,
                      std::string* out) {
  out->clear();
  if (offset > folderSize) return false;
  std::vector<uint16_t> units;
  size_t pos = offset;
  for (int pieces = 0; pieces < 10 && pos >= kSlotSize; ++pieces) {
    const uint8_t* p = folder + pos - kSlotSize;
    // Sequence bytes are ignored because deletion overwrites them; the shared checksum alone
    // decides where the name ends.
    if (!IsPiece(p) || p[kLfnChecksum] != checksum) break;
    TakePieceUnits(p, &units);
    pos -= kSlotSize;
  }
  AppendUtf16(out, units.data(), units.size());
  return !out->empty();
}

std::string LiveFolderName(const uint8_t* folder, size_t folderSize, size_t offset) {
  const uint8_t* first = PieceBefore(folder, folderSize, offset);
  if (first && (first[kLfnSequence] == 0x01 || first[kLfnSequence] == 0x41)) {
    std::vector<uint16_t> units;
    unsigned s = 1;
    bool lastTaken = false;
    for (size_t pos = offset - kSlotSize;; pos -= kSlotSize) {
      const unsigned b0 = folder[pos + kLfnSequence];
      // Pieces must count up from 1, and the one with the last flag closes the name: 0x01 then
      // 0x42 gives two pieces, and the next slot ends the loop.
      if ((b0 != s && b0 != s + kLfnLastFlag) || lastTaken) break;
      TakePieceUnits(folder + pos, &units);
      lastTaken = b0 == s + kLfnLastFlag;
      ++s;
      // Stepping back from the first slot would wrap the unsigned position.
      if (pos < kSlotSize) break;
    }
    std::string name;
    AppendUtf16(&name, units.data(), units.size());
    if (!name.empty()) return name;
  }
  return ShortNameToText(folder + offset);
}

std::string DeletedEntryName(const uint8_t* folder, size_t folderSize, size_t offset,
                             bool longNames) {
  const uint8_t* entry = folder + offset;
  const size_t baseLength = FieldLength(entry + kName, kNameLength);
  // The base without its lost first byte; the first character is put in front.
  const std::string_view rest = Bytes(entry + kName + 1, baseLength > 0 ? baseLength - 1 : 0);
  std::string name = "?" + OemToUtf8(rest);
  const uint8_t* piece = PieceBefore(folder, folderSize, offset);
  if (piece) {
    // Deletion destroys the short name's first byte, but the nearest piece still holds the long
    // name's first character.
    const uint16_t w = ByteReader(piece, kSlotSize).U16(kLfnChars1);
    const std::string wText = Utf16ToUtf8(&w, 1);
    const std::string oem = Utf8ToOem(wText);
    uint8_t b = oem.empty() ? '_' : static_cast<uint8_t>(oem[0]);
    if (oem.size() == 1) b = CUpper(b);
    std::string d = wText;
    if (w < 0x80) d = std::string(1, static_cast<char>(CUpper(static_cast<uint8_t>(w))));
    uint8_t copy[kShortNameBytes];
    std::memcpy(copy, entry, kShortNameBytes);
    copy[0] = b;
    const uint8_t sum = ShortNameChecksum(copy);
    // A match confirms the guess: "?EADME.TXT" after a piece starting with "r" is tested as
    // "README  TXT" and becomes "README.TXT". Otherwise the question mark stays.
    if (sum == piece[kLfnChecksum]) {
      if (TwoByteOemCodePage()) {
        std::string raw(1, static_cast<char>(b));
        raw.append(rest);
        name = OemToUtf8(raw);
      } else {
        name = d + OemToUtf8(rest);
      }
      name += ExtensionText(entry);
      std::string longName;
      if (longNames && AssembleLongName(folder, folderSize, offset, sum, &longName)) return longName;
      return name;
    }
  }
  return name + ExtensionText(entry);
}

std::string LiveEntryInDeletedFolderName(const uint8_t* folder, size_t folderSize, size_t offset,
                                         bool longNames) {
  const uint8_t* entry = folder + offset;
  const uint8_t* piece = PieceBefore(folder, folderSize, offset);
  if (piece && longNames) {
    // This entry's own first byte is intact, so the checksum needs no guessed character.
    const uint8_t sum = ShortNameChecksum(entry);
    std::string longName;
    if (sum == piece[kLfnChecksum] && AssembleLongName(folder, folderSize, offset, sum, &longName))
      return longName;
  }
  return ShortNameToText(entry);
}

}  // namespace tvo
