#include <gtest/gtest.h>

#include <cstring>

#include "fs/ntfs/attributes.h"
#include "tests/fs/ntfs/ntfs_builder.h"

namespace tvo::ntfs {
namespace {

using test::Bytes;
using test::RecordBuilder;

// Finds the attribute in a record given in memory form.
bool Find(RecordContext& ctx, const Bytes& r, uint32_t type) {
  LoadRecordHeader(ctx, r);
  return FindAttribute(ctx, r, type);
}

TEST(FindAttribute, FileNameChoices) {
  RecordContext ctx;
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, std::u16string>> names;
    size_t expected;  // index among the file-name attributes
  } cases[] = {
      {"DOS then Win32", {{2, u"LONGFI~1.TXT"}, {1, u"long file.txt"}}, 1},
      {"only Win32+DOS", {{3, u"A.TXT"}}, 0},
      {"POSIX then DOS", {{0, u"posix"}, {2, u"DOS"}}, 0},
      {"Win32 first", {{1, u"a"}, {1, u"b"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordBuilder rb;
    rb.StandardInfo(1);
    for (const auto& [ns, name] : c.names) rb.FileName(5, name, ns);
    const Bytes r = rb.Plain();
    ASSERT_TRUE(Find(ctx, r, 0x30));
    EXPECT_EQ(ctx.attrCursor, rb.AttributeOffset(1 + c.expected));
    EXPECT_EQ(ctx.attr.type, 0x30u);
  }
}

TEST(FindAttribute, TypesAndEnds) {
  RecordContext ctx;
  RecordBuilder rb;
  rb.StandardInfo(1).FileName(5, u"x").ResidentData({1, 2, 3});
  const Bytes r = rb.Plain();
  ASSERT_TRUE(Find(ctx, r, 0x80));
  EXPECT_EQ(ctx.attrCursor, rb.AttributeOffset(2));
  EXPECT_EQ(ctx.attr.valueLength, 3u);
  EXPECT_EQ(ctx.attr.valueOffset, 24);
  ASSERT_TRUE(Find(ctx, r, 0x10));
  EXPECT_EQ(ctx.attrCursor, rb.AttributeOffset(0));
  EXPECT_FALSE(Find(ctx, r, 0x20));
}

TEST(FindAttribute, BoundsOfTheWalk) {
  RecordContext ctx;
  RecordBuilder rb;
  rb.StandardInfo(1).FileName(5, u"x").ResidentData({1, 2, 3});
  struct Case {
    const char* what;
    size_t field;
    int width;
    uint32_t value;
    uint32_t type;
    bool found;
  } cases[] = {
      {"first attribute past the record", 20, 2, 1024, 0x10, false},
      {"first attribute 72 before the end", 20, 2, 1024 - 71, 0x10, false},
      {"zero length stops the walk", rb.AttributeOffset(0) + 4, 4, 0, 0x80, false},
      {"length past the record", rb.AttributeOffset(0) + 4, 4, 0xF000, 0x80, false},
      {"low 16 bits only", rb.AttributeOffset(0) + 4, 4, 0x10000 + 72, 0x30, true},
      {"file-name value past the record", rb.AttributeOffset(1) + 20, 2, 1000, 0x30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes r = rb.Plain();
    if (c.width == 2) test::Put16(r, c.field, static_cast<uint16_t>(c.value));
    if (c.width == 4) test::Put32(r, c.field, c.value);
    EXPECT_EQ(Find(ctx, r, c.type), c.found);
  }
}

TEST(FindAttribute, ValueOutsideTheRecordIsNotTakenAsWin32) {
  RecordContext ctx;
  RecordBuilder rb;
  rb.StandardInfo(1).FileName(5, u"dos", 2).FileName(5, u"win", 1);
  Bytes r = rb.Plain();
  test::Put16(r, rb.AttributeOffset(2) + 20, 1000);  // the Win32 value lies past the end
  ASSERT_TRUE(Find(ctx, r, 0x30));
  EXPECT_EQ(ctx.attrCursor, rb.AttributeOffset(1));
}

// The one-walk index answers as FindAttribute does, context included, on records
// whose walks end in every way.
TEST(FindIndexedAttribute, SameAsFindAttribute) {
  RecordContext ctx;
  RecordBuilder base;
  base.StandardInfo(1).FileName(5, u"DOS~1", 2).FileName(5, u"long name", 1).ResidentData({1, 2});
  RecordBuilder noWin32;
  noWin32.StandardInfo(1).FileName(5, u"posix", 0).FileName(5, u"DOS", 2).ResidentData({3});
  RecordBuilder listed;
  listed.StandardInfo(1).Attribute(0x20, Bytes(32, 0)).FileName(5, u"n");
  struct Case {
    const char* what;
    const RecordBuilder* rb;
    size_t field;
    int width;
    uint32_t value;
  } cases[] = {
      {"plain", &base, 0, 0, 0},
      {"no Win32 name", &noWin32, 0, 0, 0},
      {"attribute list", &listed, 0, 0, 0},
      {"first attribute past the record", &base, 20, 2, 1024},
      {"zero length in the middle", &base, base.AttributeOffset(1) + 4, 4, 0},
      {"length past the record", &base, base.AttributeOffset(0) + 4, 4, 0xF000},
      {"low 16 bits only", &base, base.AttributeOffset(0) + 4, 4, 0x10000 + 72},
      {"Win32 value past the record", &base, base.AttributeOffset(2) + 20, 2, 1000},
      {"DOS value past the record", &base, base.AttributeOffset(1) + 20, 2, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes r = c.rb->Plain();
    if (c.width == 2) test::Put16(r, c.field, static_cast<uint16_t>(c.value));
    if (c.width == 4) test::Put32(r, c.field, c.value);
    LoadRecordHeader(ctx, r);
    const AttributeIndex index = IndexAttributes(ctx, r);
    for (uint32_t type : {0x10u, 0x20u, 0x30u, 0x80u}) {
      SCOPED_TRACE(type);
      ctx = RecordContext{};
      LoadRecordHeader(ctx, r);
      const bool want = FindAttribute(ctx, r, type);
      const RecordContext expected = ctx;
      ctx = RecordContext{};
      LoadRecordHeader(ctx, r);
      EXPECT_EQ(FindIndexedAttribute(ctx, index, r, type), want);
      EXPECT_EQ(ctx.attrCursor, expected.attrCursor);
      EXPECT_EQ(ctx.fallbackFileName, expected.fallbackFileName);
      EXPECT_EQ(ctx.fileName.nameSpace, expected.fileName.nameSpace);
      EXPECT_EQ(ctx.attr.type, expected.attr.type);
      EXPECT_EQ(ctx.attr.length, expected.attr.length);
      EXPECT_EQ(ctx.attr.valueOffset, expected.attr.valueOffset);
    }
  }
}

TEST(NonResidentHeader, ShortAttributeRefused) {
  RecordContext ctx;
  RecordBuilder rb;
  rb.StandardInfo(1).NonResidentData({{4, 100}}, 16384, 10000, 10000);
  Bytes r = rb.Plain();
  ASSERT_TRUE(Find(ctx, r, 0x80));
  EXPECT_TRUE(NonResidentHeaderFits(ctx, r));
  EXPECT_TRUE(RunListFits(ctx, r));
  test::Put32(r, rb.AttributeOffset(1) + 4, 56);
  ASSERT_TRUE(Find(ctx, r, 0x80));
  EXPECT_FALSE(NonResidentHeaderFits(ctx, r));
  r = rb.Plain();
  test::Put16(r, rb.AttributeOffset(1) + 32, 200);
  ASSERT_TRUE(Find(ctx, r, 0x80));
  EXPECT_TRUE(NonResidentHeaderFits(ctx, r));
  EXPECT_FALSE(RunListFits(ctx, r));
}

TEST(ValueCopies, FileNameAndStandardInfo) {
  RecordContext ctx;
  RecordBuilder rb;
  rb.StandardInfo(0x1122334455667788).FileName(0x1234, u"name", 1, 0x99, 0x10000000);
  const Bytes r = rb.Plain();
  LoadFileNameValue(ctx, r, rb.AttributeOffset(1) + 24);
  const FileNameValue& f = ctx.fileName;
  EXPECT_EQ(f.parentRef & kRecordNumberMask, 0x1234u);
  EXPECT_EQ(f.parentRef >> 48, 1u);
  EXPECT_EQ(f.accessTime, 0x99u);
  EXPECT_EQ(f.flags, 0x10000000u);
  EXPECT_EQ(f.nameLength, 4);
  EXPECT_EQ(f.nameSpace, 1);
  LoadStandardInfoValue(ctx, r, rb.AttributeOffset(0) + 24);
  EXPECT_EQ(ctx.standardInfo.creationTime, 0x1122334455667788u);
  // A value that lies past the record reads as zeros.
  LoadStandardInfoValue(ctx, r, 1000);
  EXPECT_EQ(ctx.standardInfo.creationTime, 0u);
}

Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

TEST(ConvertName, Units) {
  struct Case {
    const char* what;
    std::u16string units;
    const char* utf8;
  } cases[] = {
      {"ascii", u"readme.txt", "readme.txt"},
      {"U+00E9 is UTF-8", u"caf\u00e9", "caf\xc3\xa9"},
      {"CJK", u"\u6587\u4ef6.doc", "\xe6\x96\x87\xe4\xbb\xb6.doc"},
      {"surrogate pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"lone surrogate",
       u"a\xdc00"
       u"b",
       "a_b"},
      {"stops at 0", std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FoundEntry e{};
    const Bytes b = Utf16(c.units);
    ASSERT_TRUE(
        ConvertName(ByteReader(b.data(), b.size()), static_cast<uint16_t>(c.units.size()), e));
    EXPECT_STREQ(e.name, c.utf8);
  }
}

TEST(ConvertName, Lengths) {
  FoundEntry e{};
  SetEntryName(e, "kept");
  const Bytes long257 = Utf16(std::u16string(257, u'a'));
  EXPECT_FALSE(ConvertName(ByteReader(long257.data(), long257.size()), 257, e));
  EXPECT_STREQ(e.name, "kept");

  const Bytes a256 = Utf16(std::u16string(256, u'a'));
  ASSERT_TRUE(ConvertName(ByteReader(a256.data(), a256.size()), 256, e));
  EXPECT_EQ(std::strlen(e.name), 256u);

  // 256 three-byte characters do not fit the entry: cut between characters.
  const Bytes cjk = Utf16(std::u16string(256, u'\u6587'));
  ASSERT_TRUE(ConvertName(ByteReader(cjk.data(), cjk.size()), 256, e));
  EXPECT_EQ(std::strlen(e.name), 255u * 3);

  // A length running past the bytes given stops at their end.
  const Bytes three = Utf16(u"abc");
  ASSERT_TRUE(ConvertName(ByteReader(three.data(), three.size()), 200, e));
  EXPECT_STREQ(e.name, "abc");
}

TEST(FileNameBytes, BoundedByTheRecord) {
  RecordBuilder rb;
  rb.StandardInfo(1).FileName(5, u"abcd");
  Bytes r = rb.Plain();
  const size_t value = rb.AttributeOffset(1) + 24;
  EXPECT_EQ(FileNameBytes(r, value, 4).size(), 8u);
  EXPECT_EQ(FileNameBytes(r, value, 255).size(), 510u);
  EXPECT_EQ(FileNameBytes(r, 1024 - 66 - 3, 255).size(), 2u);
  EXPECT_EQ(FileNameBytes(r, 1024, 255).size(), 0u);
}

}  // namespace
}  // namespace tvo::ntfs
