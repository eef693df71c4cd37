// The catalog: every text in Chinese, placeholders filled once and in one pass,
// and a language's missing texts taken from the Chinese table.
#include <gtest/gtest.h>

#include <set>

#include "texts/catalog.h"
#include "texts/tables.h"

namespace tvo::texts {
namespace {

TEST(Catalog, TheChineseTableHoldsEveryTextOnce) {
  std::set<TextId> seen;
  for (const TextEntry& e : ChineseTexts())
    EXPECT_TRUE(seen.insert(e.id).second) << "twice: " << static_cast<int>(e.id);
  for (size_t i = 0; i < kTextIdCount; ++i)
    EXPECT_TRUE(seen.count(static_cast<TextId>(i))) << "missing: " << i;
  // Every other table names each text once at most.
  std::set<TextId> english;
  for (const TextEntry& e : EnglishTexts()) EXPECT_TRUE(english.insert(e.id).second);
}

TEST(Catalog, FormatFillsEachPlaceholderOnce) {
  const struct {
    std::string_view pattern;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"{0}: 首次 {1} 扫描正在进行...", {"C", "exFAT"}, "C: 首次 exFAT 扫描正在进行..."},
      {"{1} before {0}", {"a", "b"}, "b before a"},
      // An argument that holds a placeholder stays as it is.
      {"无法保存到:\n{0}\n\n", {"/t/{0}{1}"}, "无法保存到:\n/t/{0}{1}\n\n"},
      // A placeholder without its argument is left out; other braces stay.
      {"{0}-{1}-{2}", {"x"}, "x--"},
      {"{a} {} {", {}, "{a} {} {"},
      {"", {"unused"}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    switch (c.args.size()) {
      case 0: got = FormatText(c.pattern, {}); break;
      case 1: got = FormatText(c.pattern, {c.args[0]}); break;
      default: got = FormatText(c.pattern, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(got, c.out) << c.pattern;
  }
  EXPECT_EQ(Format(TextId::kSecondScanCluster, {'D', uint32_t{4095}}), "D: 二次扫描: 簇 4095");
  EXPECT_EQ(Format(TextId::kDriveTitle, {'X'}), "驱动器X ");
}

TEST(Catalog, ALanguageWithoutATextFallsBackToChinese) {
  EXPECT_EQ(Get(TextId::kImageDamaged, Language::kEnglish), "damaged or cut short");
  EXPECT_EQ(Get(TextId::kImageDamaged, Language::kChinese), "映像已损坏或不完整");
  EXPECT_EQ(Get(TextId::kStopCaption, Language::kEnglish), "停止");
  EXPECT_EQ(Get(TextId::kNone, Language::kEnglish), "");
  EXPECT_EQ(Get(TextId::kCount), "");

  EXPECT_EQ(CurrentLanguage(), Language::kChinese);
  SetLanguage(Language::kEnglish);
  EXPECT_EQ(Get(TextId::kImageEmpty), "the image holds no disk");
  SetLanguage(Language::kChinese);
  EXPECT_EQ(Get(TextId::kImageEmpty), "映像中没有磁盘数据");
}

}  // namespace
}  // namespace tvo::texts
