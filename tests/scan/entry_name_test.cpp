/*
 * Checks how an entry's name is stored: which text is kept, where it is cut, and that nothing of
 * an earlier name stays behind. Names are set through EntryName::Set or SetEntryName and read back
 * as text. Where equal names must give equal entries, after other names were held or with several
 * threads setting them at once, whole entries are compared with memcmp.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scan/found_entry.h"
#include "scan/found_entry_table.h"

namespace tvo {
namespace {

TEST(EntryName, KeepsTheTextCutBetweenCharacters) {
  // Lengths on both sides of kInlineBytes, then the longest that kEntryNameSize holds beside the
  // closing NUL.
  const std::string inlineMost(EntryName::kInlineBytes, 'a');
  const std::string firstLong(EntryName::kInlineBytes + 1, 'b');
  const std::string most(kEntryNameSize - 1, 'c');
  // 256 three-byte characters: 768 bytes, cut after the 255th.
  std::string cjk;
  for (int i = 0; i < 256; ++i) cjk += "\xE6\x96\x87";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"f07209.bin", "f07209.bin"},
      {inlineMost, inlineMost},
      {firstLong, firstLong},
      {most, most},
      {most + "dd", most},
      {cjk, cjk.substr(0, 255 * 3)},
      {std::string("ab\0cd", 5), "ab"},  // a C string ends at its NUL
      {std::string(70, 'e') + std::string(1, '\0') + "f", std::string(70, 'e')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.size());
    EntryName n;
    n.Set(c.in);
    EXPECT_EQ(n.view(), c.want);
    EXPECT_EQ(std::strlen(n.c_str()), c.want.size());
    EXPECT_EQ(n.size(), c.want.size());
    EXPECT_EQ(n.empty(), c.want.empty());
  }
}

// Entries named alike are alike byte for byte, whatever they were named before:
// the placers and the tests compare entries that way.
TEST(EntryName, EntriesNamedAlikeAreAlikeByteForByte) {
  const std::string longName(300, 'x');
  for (const std::string& name : {std::string("short"), longName}) {
    SCOPED_TRACE(name.size());
    FoundEntry a{}, b{};
    SetEntryName(a, (std::string(200, 'y') + "z").c_str());  // held long before
    SetEntryName(a, name.c_str());
    SetEntryName(b, "w");  // held short before
    SetEntryName(b, name.c_str());
    // Bytes left over from the 201-character name in a, or from "w" in b, would make this differ
    // although the text reads the same.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.name, name);
  }
}

TEST(EntryName, ACopyOutlivesTheTableItCameFrom) {
  const std::string longName = std::string(100, 'q') + "\xC3\xA9.txt";
  FoundEntry kept{};
  {
    auto table = std::make_unique<FoundEntryTable>();
    FoundEntry e{};
    SetEntryName(e, longName.c_str());
    table->Add(e);
    // The table is destroyed at the closing brace, so the copy must not lean on memory the table
    // owned.
    kept = table->GetAt(0);
  }
  EXPECT_EQ(kept.name, longName);
}

TEST(EntryName, NamesFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::vector<FoundEntry>> out(4);
  for (size_t t = 0; t < out.size(); ++t)
    threads.emplace_back([&, t] {
      // Ten rounds over the same 50 names in each thread, so the threads set equal names side by
      // side. Each thread fills only its own out[t], which needs no lock.
      for (int i = 0; i < 500; ++i) {
        FoundEntry e{};
        SetEntryName(e, (std::string(60, 'n') + std::to_string(i % 50)).c_str());
        out[t].push_back(e);
      }
    });
  for (auto& th : threads) th.join();
  for (size_t t = 1; t < out.size(); ++t)
    for (size_t i = 0; i < out[t].size(); ++i)
      ASSERT_EQ(std::memcmp(&out[t][i], &out[0][i], sizeof(FoundEntry)), 0) << t << " " << i;
  EXPECT_EQ(out[3][49].name, std::string(60, 'n') + "49");
}

}  // namespace
}  // namespace tvo
