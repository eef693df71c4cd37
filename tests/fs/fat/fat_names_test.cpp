// Short names, long names by checksum and by sequence, and the restored first
// character of deleted entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fs/fat/fat_names.h"
#include "os/codepage.h"
#include "tests/fs/fat/fat_fixture.h"

namespace tvo::test {
namespace {

// A folder buffer made of slots.
std::vector<uint8_t> Folder(const std::vector<Slot>& slots) {
  std::vector<uint8_t> b(slots.size() * 32 + 64, 0);
  for (size_t i = 0; i < slots.size(); ++i) std::memcpy(b.data() + i * 32, slots[i].data(), 32);
  return b;
}

// Pieces followed by their short entry, the entry being the last slot.
std::vector<Slot> Named(const std::u16string& longName, const Slot& entry, bool deletedPieces,
                        uint8_t checksum) {
  std::vector<Slot> slots = LongEntries(longName, checksum, deletedPieces);
  slots.push_back(entry);
  return slots;
}

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pages_.SetOemCodePage(936)); }
  CodePageSet pages_;
};

TEST_F(NamesTest, ShortNames) {
  const struct {
    const char* raw;
    uint8_t caseBits;  // byte 12: 0x08 base in lower case, 0x10 extension in lower case
    const char* text;
  } cases[] = {
      {"README  TXT", 0, "README.TXT"},
      {"FOO     C  ", 0, "FOO.C"},
      {"MAKEFILE   ", 0, "MAKEFILE"},
      {"A B     TXT", 0, "A.TXT"},                 // the base ends at its first space
      {"\xC4\xE3\xBA\xC3    TXT", 0, "你好.TXT"},  // CP936 pairs decode as characters
      {"\xE5"
       "EADME  TXT",
       0, "錏ADME.TXT"},  // decoded as one string: E5 45 is a pair
      {"PHOTO   JPG", 0x18, "photo.jpg"},
      {"IMG0001 JPG", 0x10, "IMG0001.jpg"},
      {"README     ", 0x08, "readme"},
      {"NOTES   TXT", 0x08, "notes.TXT"},
      {"\xC4\xE3\xBA\xC3    TXT", 0x18, "你好.txt"},  // the bits touch only ASCII letters
      {"\x05\xBC      TXT", 0, "寮.TXT"},  // 0x05 stands for a first byte 0xE5 (寮 is E5 BC)
  };
  for (const auto& c : cases) {
    Slot e = ShortEntry(c.raw, 0x20, 2, 1);
    e[12] = c.caseBits;
    EXPECT_EQ(ShortNameToText(pages_, e.data()), c.text) << c.raw;
  }
  // Live folders on a path keep the case too.
  Slot folder = ShortEntry("DOCS       ", 0x10, 5, 0);
  folder[12] = 0x08;
  auto live = Folder({folder});
  EXPECT_EQ(LiveFolderName(pages_, live.data(), live.size(), 0), "docs");
}

// A deleted entry, its pieces in front when it had a long name, as generators
// write them: the first byte of the short name is what the generator made of the
// long name's first character; the pieces carry the checksum of that short name.
TEST_F(NamesTest, DeletedNamesAsGeneratorsWriteThem) {
  const struct {
    std::u16string longName;  // empty: a short name only
    const char* shortName;    // the 11 bytes as written, before deletion
    uint8_t caseBits;
    unsigned codePage;     // the program's OEM code page
    bool foreignChecksum;  // the pieces belong to another short name
    const char* withLongNames;
    const char* withoutLongNames;
  } cases[] = {
      // Leading dots and spaces are skipped.
      {u".file.txt.swp", "FILETX~1SWP", 0, 936, false, ".file.txt.swp", "FILETX~1.SWP"},
      {u"..two dots.txt", "TWODOT~1TXT", 0, 936, false, "..two dots.txt", "TWODOT~1.TXT"},
      {u" space.txt", "SPACE~1 TXT", 0, 936, false, " space.txt", "SPACE~1.TXT"},
      // A Chinese first character: '_' where the code page cannot hold it, the
      // lead byte of its pair on a Chinese system.
      {u"照片.jpg", "__~1    JPG", 0, 936, false, "照片.jpg", "__~1.JPG"},
      {u"照片.jpg", "__~1    JPG", 0, 437, false, "照片.jpg", "__~1.JPG"},
      {u"照片.jpg", "\xD5\xD5\xC6\xAC    JPG", 0, 936, false, "照片.jpg", "照片.JPG"},
      // 寮 is E5 BC in CP936: the generator stores 0x05 for the first byte.
      {u"寮记.txt", "\x05\xBC\xBC\xC7    TXT", 0, 936, false, "寮记.txt", "寮记.TXT"},
      // Characters that short names forbid become '_'.
      {u"+notes.txt", "_NOTES  TXT", 0, 936, false, "+notes.txt", "_NOTES.TXT"},
      {u"[draft].txt", "_DRAFT_ TXT", 0, 936, false, "[draft].txt", "_DRAFT_.TXT"},
      {u"=x.txt", "_X      TXT", 0, 936, false, "=x.txt", "_X.TXT"},
      // An accented first character, upper-cased, in the program's code page or in
      // 850 or 437 when the volume was written under one of those (É is 0x90).
      {u"Émile.txt", "\x90MILE   TXT", 0, 936, false, "Émile.txt", "ÉMILE.TXT"},
      {u"émile.txt", "\x90MILE   TXT", 0, 850, false, "émile.txt", "ÉMILE.TXT"},
      {u"Éléonore.txt", "\x90L\x90ONO~1TXT", 0, 936, false, "Éléonore.txt", "ÉLÉONO~1.TXT"},
      // A letter, as before.
      {u"readme.txt", "README  TXT", 0, 936, false, "readme.txt", "README.TXT"},
      // Pieces that belong to another entry: '?' and no long name, whatever the
      // first character.
      {u"照片.jpg", "__~1    JPG", 0, 936, true, "?_~1.JPG", "?_~1.JPG"},
      {u".file.txt.swp", "FILETX~1SWP", 0, 936, true, "?ILETX~1.SWP", "?ILETX~1.SWP"},
      {u"readme.txt", "README  TXT", 0, 936, true, "?EADME.TXT", "?EADME.TXT"},
      // Lower-case short names: the lost first character stays '?'.
      {u"", "PHOTO   JPG", 0x18, 936, false, "?hoto.jpg", "?hoto.jpg"},
      {u"", "IMG0001 JPG", 0x10, 936, false, "?MG0001.jpg", "?MG0001.jpg"},
      {u"", "README     ", 0x08, 936, false, "?eadme", "?eadme"},
      // A lost lead byte leaves no trail byte to pair with the next one.
      {u"", "\xC9\xEE\xB2\xE3\xCE\xC4\xBC\xFETXT", 0, 936, false, "?层文件.TXT", "?层文件.TXT"},
      {u"",
       "\xC9\xEE"
       "A\xB2\xE3   TXT",
       0, 936, false, "?A层.TXT", "?A层.TXT"},
      {u"", "1\xC9\xEE\xB2\xE3\xCE\xC4 TXT", 0, 936, false, "?深层文.TXT", "?深层文.TXT"},
      {u"", "\xC3\xA9t\xC3\xA9   TXT", 0, 65001, false, "?té.TXT", "?té.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withLongNames);
    ASSERT_TRUE(pages_.SetOemCodePage(c.codePage));
    Slot live = ShortEntry(c.shortName, 0x20, 5, 10);
    live[12] = c.caseBits;
    Slot deleted = live;
    deleted[0] = 0xE5;
    const uint8_t sum = static_cast<uint8_t>(Checksum(live) ^ (c.foreignChecksum ? 0x5A : 0));
    const auto folder =
        c.longName.empty() ? Folder({deleted}) : Folder(Named(c.longName, deleted, true, sum));
    const size_t at = c.longName.empty() ? 0 : (c.longName.size() + 12) / 13 * 32;
    EXPECT_EQ(DeletedEntryName(pages_, folder.data(), folder.size(), at, true), c.withLongNames);
    EXPECT_EQ(DeletedEntryName(pages_, folder.data(), folder.size(), at, false),
              c.withoutLongNames);
  }
}

TEST_F(NamesTest, ChecksumIsTheFatOne) {
  const Slot e = ShortEntry("README  TXT", 0x20, 2, 1);
  EXPECT_EQ(ShortNameChecksum(e.data()), 0x73);
  EXPECT_EQ(ShortNameChecksum(e.data()), Checksum(e));
}

TEST_F(NamesTest, DeletedEntryFirstCharacterAndLongName) {
  const Slot live = ShortEntry("README  TXT", 0x20, 5, 10);
  Slot deleted = live;
  deleted[0] = 0xE5;
  const uint8_t sum = Checksum(live);

  // No long name before it: '?'.
  auto alone = Folder({deleted});
  EXPECT_EQ(DeletedEntryName(pages_, alone.data(), alone.size(), 0, true), "?EADME.TXT");

  // A deleted piece starting with 'r' whose checksum matches with 'R' in front.
  auto named = Folder(Named(u"readme.txt", deleted, true, sum));
  const size_t at = 32;
  EXPECT_EQ(DeletedEntryName(pages_, named.data(), named.size(), at, false), "README.TXT");
  EXPECT_EQ(DeletedEntryName(pages_, named.data(), named.size(), at, true), "readme.txt");

  // A piece with another checksum: '?' and no long name.
  auto other = Folder(Named(u"readme.txt", deleted, true, static_cast<uint8_t>(sum + 1)));
  EXPECT_EQ(DeletedEntryName(pages_, other.data(), other.size(), at, true), "?EADME.TXT");
}

TEST_F(NamesTest, RestoredFirstByteOfATwoByteCharacter) {
  // 你好.TXT in CP936: C4E3 BAC3; deleting loses the lead byte C4.
  const Slot live = ShortEntry("\xC4\xE3\xBA\xC3    TXT", 0x20, 5, 10);
  Slot deleted = live;
  deleted[0] = 0xE5;
  auto named = Folder(Named(u"你好.txt", deleted, true, Checksum(live)));
  EXPECT_EQ(DeletedEntryName(pages_, named.data(), named.size(), 32, false), "你好.TXT");
  EXPECT_EQ(DeletedEntryName(pages_, named.data(), named.size(), 32, true), "你好.txt");
}

TEST_F(NamesTest, SingleByteCodePageRestoresTheDisplayCharacter) {
  ASSERT_TRUE(pages_.SetOemCodePage(850));
  const Slot live = ShortEntry("\x90T\x90     TXT", 0x20, 5, 10);  // ÉTÉ.TXT
  Slot deleted = live;
  deleted[0] = 0xE5;
  auto named = Folder(Named(u"ÉTÉ.txt", deleted, true, Checksum(live)));
  EXPECT_EQ(DeletedEntryName(pages_, named.data(), named.size(), 32, false), "ÉTÉ.TXT");
  auto alone = Folder({deleted});
  EXPECT_EQ(DeletedEntryName(pages_, alone.data(), alone.size(), 0, false), "?TÉ.TXT");
}

TEST_F(NamesTest, LongNamesAcrossPiecesAndTheirLimits) {
  const Slot live = ShortEntry("ABCDEF~1TXT", 0x20, 5, 10);
  Slot deleted = live;
  deleted[0] = 0xE5;
  const uint8_t sum = Checksum(live);
  const std::u16string name26 = u"abcdefghijklmnopqrstuvwxyz";
  auto two = Folder(Named(name26, deleted, true, sum));
  EXPECT_EQ(DeletedEntryName(pages_, two.data(), two.size(), 64, true),
            "abcdefghijklmnopqrstuvwxyz");

  // 11 pieces: only 10 are taken (130 characters).
  std::u16string name143;
  for (int i = 0; i < 143; ++i) name143.push_back(u'a' + i % 26);
  auto eleven = Folder(Named(name143, live, false, sum));
  std::string out;
  ASSERT_TRUE(AssembleLongName(eleven.data(), eleven.size(), 11 * 32, sum, &out));
  EXPECT_EQ(out.size(), 130u);

  // Units above U+00FF, a joined surrogate pair and a lone surrogate.
  auto wide = Folder(Named(u"Ω\U0001F600\xD800z", live, false, sum));
  ASSERT_TRUE(AssembleLongName(wide.data(), wide.size(), 32, sum, &out));
  EXPECT_EQ(out, "Ω😀_z");

  // No piece at the start of the buffer: nothing to assemble.
  EXPECT_FALSE(AssembleLongName(wide.data(), wide.size(), 0, sum, &out));
}

TEST_F(NamesTest, LiveFolderNamesBySequence) {
  const Slot folder = ShortEntry("PROGRA~1   ", 0x10, 5, 0);
  auto named = Folder(Named(u"Program Files and more", folder, false, 0x12));  // checksum ignored
  EXPECT_EQ(LiveFolderName(pages_, named.data(), named.size(), 64), "Program Files and more");

  // The piece before has a sequence byte that is neither 0x01 nor 0x41: short name.
  std::vector<Slot> slots = LongEntries(u"Program", 0x12, false);
  slots[0][0] = 0x02;
  slots.push_back(folder);
  auto wrong = Folder(slots);
  EXPECT_EQ(LiveFolderName(pages_, wrong.data(), wrong.size(), 32), "PROGRA~1");

  // The sequence stops after the last piece (0x40) even when an older slot fits.
  std::vector<Slot> tail = LongEntries(u"x", 0x12, false);  // one piece, 0x41
  Slot extra{};
  extra[0] = 0x42;
  extra[11] = 0x0F;
  std::vector<Slot> all{extra, tail[0], folder};
  auto stops = Folder(all);
  EXPECT_EQ(LiveFolderName(pages_, stops.data(), stops.size(), 64), "x");
}

TEST_F(NamesTest, LiveFileInDeletedFolderKeepsItsFirstCharacter) {
  const Slot live = ShortEntry("NOTES   TXT", 0x20, 5, 10);
  auto named = Folder(Named(u"my notes.txt", live, false, Checksum(live)));
  EXPECT_EQ(LiveEntryInDeletedFolderName(pages_, named.data(), named.size(), 32, true),
            "my notes.txt");
  EXPECT_EQ(LiveEntryInDeletedFolderName(pages_, named.data(), named.size(), 32, false),
            "NOTES.TXT");
  auto wrong =
      Folder(Named(u"my notes.txt", live, false, static_cast<uint8_t>(Checksum(live) ^ 1)));
  EXPECT_EQ(LiveEntryInDeletedFolderName(pages_, wrong.data(), wrong.size(), 32, true),
            "NOTES.TXT");
}

}  // namespace
}  // namespace tvo::test
