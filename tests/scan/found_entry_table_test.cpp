#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/workspace.h"
#include "scan/found_entry_table.h"

namespace tvo {
namespace {

FoundEntry Entry(int32_t depth, const char* name = "e") {
  FoundEntry e{};
  e.depth = depth;
  SetEntryName(e, name);
  return e;
}

TEST(GrowableArray, GrowthFollowsTheEighthRule) {
  struct Case {
    int64_t fullSize;
    int64_t expectedCapacity;
  };
  for (Case c : {Case{80, 90}, Case{20, 24}, Case{20000, 21024}, Case{1, 5}}) {
    FoundEntryTable t;
    ASSERT_TRUE(t.SetSize(c.fullSize));
    ASSERT_EQ(t.GetCapacity(), c.fullSize);
    t.Add(Entry(1));
    EXPECT_EQ(t.GetCapacity(), c.expectedCapacity) << "full table of " << c.fullSize;
    EXPECT_EQ(t.GetSize(), c.fullSize + 1);
  }
}

TEST(GrowableArray, FirstSetSizeAllocatesExactlyAndZeroes) {
  FoundEntryTable t;
  ASSERT_TRUE(t.SetSize(5));
  EXPECT_EQ(t.GetCapacity(), 5);
  FoundEntry zero{};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&t[i], &zero, sizeof zero), 0);
}

TEST(GrowableArray, ExplicitGrowthStepIsKept) {
  FoundEntryTable t;
  t.SetSize(10, 100);
  t.Add(Entry(1));
  EXPECT_EQ(t.GetCapacity(), 110);
  EXPECT_EQ(t.GetGrowBy(), 100);
}

TEST(GrowableArray, SizeZeroFreesAndShrinkingThenGrowingZeroes) {
  FoundEntryTable t;
  t.SetSize(4);
  t[3] = Entry(7, "stale");
  t.SetSize(2);
  t.SetSize(4);  // within capacity: the re-added record is zeroed, not the old bytes
  EXPECT_EQ(t[3].depth, 0);
  EXPECT_EQ(t[3].name[0], '\0');
  t.SetSize(0);
  EXPECT_EQ(t.GetCapacity(), 0);
  EXPECT_EQ(t.Data(), nullptr);
}

TEST(GrowableArray, InsertAtEndAppendsAndAtZeroShifts) {
  FoundEntryTable t;
  t.InsertAt(0, Entry(1, "a"));
  t.InsertAt(1, Entry(1, "b"));    // index == size: append
  t.InsertAt(5, Entry(1, "far"));  // beyond: size becomes 6, gap zeroed
  ASSERT_EQ(t.GetSize(), 6);
  EXPECT_STREQ(t[1].name, "b");
  EXPECT_STREQ(t[2].name, "");
  EXPECT_STREQ(t[5].name, "far");
  t.InsertAt(0, Entry(0, "first"));
  ASSERT_EQ(t.GetSize(), 7);
  EXPECT_STREQ(t[0].name, "first");
  EXPECT_STREQ(t[1].name, "a");
  EXPECT_STREQ(t[6].name, "far");
}

TEST(GrowableArray, RemoveAtMovesDownWithoutShrinking) {
  FoundEntryTable t;
  for (const char* n : {"a", "b", "c"}) t.Add(Entry(1, n));
  int64_t cap = t.GetCapacity();
  t.RemoveAt(0);
  ASSERT_EQ(t.GetSize(), 2);
  EXPECT_STREQ(t[0].name, "b");
  EXPECT_STREQ(t[1].name, "c");
  EXPECT_EQ(t.GetCapacity(), cap);
  t.RemoveAt(5);  // out of range: nothing
  EXPECT_EQ(t.GetSize(), 2);
}

// Changes at scattered places, as the second scan and the purge make them, read
// back through every accessor after each one; the capacity grows as without them.
TEST(GrowableArray, ReserveAndTakeStorageKeepRecordsAndGrowthStep) {
  GrowableArray<int> a, b;
  ASSERT_TRUE(b.SetSize(0, 7));  // b's growth step: 7
  for (int i = 0; i < 5; ++i) a.Add(i);
  ASSERT_TRUE(a.InsertAt(1, 42));  // leaves the gap in the middle
  ASSERT_TRUE(a.Reserve(100));
  EXPECT_EQ(a.GetCapacity(), 100);
  ASSERT_TRUE(a.Reserve(10));  // never shrinks
  EXPECT_EQ(a.GetCapacity(), 100);
  const std::vector<int> want{0, 42, 1, 2, 3, 4};
  b.TakeStorage(a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetCapacity(), 0);
  ASSERT_EQ(b.GetSize(), 6);
  EXPECT_EQ(b.GetCapacity(), 100);
  EXPECT_EQ(b.GetGrowBy(), 7);
  for (int64_t i = 0; i < b.GetSize(); ++i) EXPECT_EQ(b[i], want[i]) << i;
  ASSERT_TRUE(b.InsertAt(3, 9));
  EXPECT_EQ(b[3], 9);
  EXPECT_EQ(b[6], 4);
}

TEST(GrowableArray, ChangesInTheMiddleKeepOrderAndCapacity) {
  FoundEntryTable t;
  GrowableArray<FoundEntry> plain;  // the same sizes, appended only
  std::vector<std::string> model;
  auto check = [&](const char* step) {
    ASSERT_EQ(t.GetSize(), static_cast<int64_t>(model.size())) << step;
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(t[static_cast<int64_t>(i)].name, model[i]) << step << " at " << i;
      ASSERT_EQ(t.GetAt(static_cast<int64_t>(i)).name, model[i]) << step << " at " << i;
    }
    EXPECT_STREQ(t.GetAt(t.GetSize()).name, "") << step;
  };
  int n = 0;
  auto insert = [&](int64_t at) {
    const std::string name = "r" + std::to_string(n++);
    ASSERT_TRUE(t.InsertAt(at, Entry(1, name.c_str())));
    if (at >= static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(at));
    model.insert(model.begin() + at, name);
    plain.SetSize(static_cast<int64_t>(model.size()));
  };
  for (int i = 0; i < 40; ++i) insert(i / 2);  // forward, like a folder's records
  check("forward");
  EXPECT_EQ(t.GetCapacity(), plain.GetCapacity());
  for (int64_t at : {3, 30, 1, 38, 0, 20, 21, 22}) insert(at);  // back and forth
  check("scattered");
  EXPECT_EQ(t.GetCapacity(), plain.GetCapacity());
  for (int64_t at : {40, 12, 11, 0, 5, 6}) {  // the give-up's and the purge's removals
    t.RemoveAt(at);
    model.erase(model.begin() + at);
  }
  check("removed");
  t.SetAt(7, Entry(1, "set"));
  model[7] = "set";
  insert(static_cast<int64_t>(model.size()) + 2);  // beyond the end: zero records between
  check("beyond");
  insert(4);
  ASSERT_TRUE(t.SetSize(10));  // shrinking keeps the first records
  model.resize(10);
  check("shrunk");
  insert(2);
  EXPECT_EQ(t.Add(Entry(1, "last")), 11);
  model.push_back("last");
  check("added");
}

TEST(FoundEntryTable, ParentIndex) {
  FoundEntryTable t;
  //            0  1  2  3  4  5  6
  for (int d : {0, 1, 2, 2, 3, 1, 3}) t.Add(Entry(d));
  EXPECT_EQ(t.ParentIndex(0), 0);
  EXPECT_EQ(t.ParentIndex(-3), 0);
  EXPECT_EQ(t.ParentIndex(7), 0);  // beyond the last record
  EXPECT_EQ(t.ParentIndex(1), 0);  // depth 1 right after the root
  EXPECT_EQ(t.ParentIndex(2), 1);
  EXPECT_EQ(t.ParentIndex(3), 1);
  EXPECT_EQ(t.ParentIndex(4), 3);  // depth 3: nearest earlier depth 2 or less
  EXPECT_EQ(t.ParentIndex(6), 5);

  // The one-pass form gives the same parent for every record.
  const std::vector<int64_t> all = t.ParentIndices();
  ASSERT_EQ(all.size(), 7u);
  for (int64_t i = 0; i < 7; ++i) EXPECT_EQ(all[static_cast<size_t>(i)], t.ParentIndex(i)) << i;
}

// A path climbs the folders that hold a record and stops at the framing records,
// which a skipped depth could make look like a parent.
TEST(FoundEntryTable, AncestorsAreTheFoldersAbove) {
  FoundEntryTable t;
  t.Add(RoleEntry(FoundEntry{}, EntryRole::kDriveRoot));     // 0
  t.Add(Entry(1, "A"));                                      // 1
  t.Add(Entry(2, "B"));                                      // 2
  t.Add(Entry(3, "f"));                                      // 3
  t.Add(RoleEntry(FoundEntry{}, EntryRole::kFirstScanEnd));  // 4
  t.Add(Entry(1, "77"));                                     // 5: a second scan's folder
  t.Add(Entry(2, "g"));                                      // 6
  t.Add(Entry(3, "deeper than its place"));              // 7: below a file, as a damaged table may
  t.Add(RoleEntry(FoundEntry{}, EntryRole::kTableEnd));  // 8
  t.Add(Entry(2, "after the end"));                      // 9
  EXPECT_EQ(t.Ancestors(3), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(t.Ancestors(5), (std::vector<int64_t>{}));
  EXPECT_EQ(t.Ancestors(6), (std::vector<int64_t>{5}));
  EXPECT_EQ(t.Ancestors(7), (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(t.Ancestors(9), (std::vector<int64_t>{})) << "the end record is no folder";
  EXPECT_EQ(t.Ancestors(0), (std::vector<int64_t>{}));
}

TEST(FoundEntryTable, NewRecordHoldsTemplateNotEarlierBytes) {
  FoundEntryTable t;
  t.Add(Entry(3, "old record with a long name"));
  t.RemoveAt(0);
  FoundEntry tmpl{};
  tmpl.kind = 42;
  tmpl.fileSize = 42;
  std::strcpy(tmpl.sizeText, "xxxxxxxxxx");
  FoundEntry e = tmpl;
  SetEntryName(e, "n");
  t.Add(e);
  EXPECT_EQ(t[0].kind, 42);
  EXPECT_STREQ(t[0].name, "n");
  EXPECT_EQ(t[0].name[2], '\0');  // the rest of the name is the template's zeroes
}

TEST(Workspace, ANewScanGivesBackWhatTheLastOneHeld) {
  Workspace ws;
  ws.Scan().engineState = std::make_unique<EngineState>();
  ws.Scan().engineState = std::make_unique<EngineState>();
  ws.NewScan();
  EXPECT_EQ(ws.Scan().engineState, nullptr);
  EXPECT_EQ(ws.Scan().source, nullptr);
  EXPECT_EQ(ws.Scan().engineState, nullptr);
  ws.NewScan();  // nothing left to give back
  EXPECT_EQ(ws.Scan().engineState, nullptr);
}

TEST(Workspace, DefaultsAndToggle) {
  Workspace ws;
  EXPECT_EQ(ws.Job(), nullptr);
  EXPECT_TRUE(ws.view.over);
  EXPECT_EQ(ws.options.longFileNames.load(), 1);
  EXPECT_EQ(ws.options.strictFolderCheck, 1);
  EXPECT_FALSE(ws.ToggleLongFileNames());
  EXPECT_EQ(ws.Scan().Options().longFileNames.load(), 0);  // the running scan sees it
  EXPECT_TRUE(ws.ToggleLongFileNames());
  EXPECT_EQ(ws.options.longFileNames.load(), 1);
}

// What a table of a FAT scan with a second scan holds, each special record among
// the finds: only the finds are for a user, whatever their names.
TEST(FoundEntry, InternalRecordsAreKnownByWhatTheyAre) {
  struct Row {
    const char* name;
    int32_t depth, kind;
    EntryRole role;
    bool internal;
  };
  using R = EntryRole;
  const Row rows[] = {
      {"drive", 0, kKindFolder, R::kDriveRoot, true},
      {"DOCS", 1, kKindFolder, R::kFound, false},
      {"xxx_notes.txt", 2, kKindDeletedFile, R::kFound, false},
      {"xxx", 1, kKindDeletedFolder, R::kFound, false},    // a user's folder of that name
      {"scan2 d", 1, kKindDeletedFile, R::kFound, false},  // and a user's file
      {"$Extend", 1, kKindNtfsOther, R::kFound, true},
      {"last D", 1, kKindSpecial, R::kFirstScanEnd, true},
      {"", 1, kKindSpecial, R::kFolderCandidate, true},  // the blank the second scan puts first
      {"77", 1, kKindDeletedFolder, R::kFound, false},
      {"xxx", 1, kKindDeletedFolder, R::kFolderCandidate, true},
      {"scan2 d", 1, kKindSpecial, R::kTableEnd, true},
      {"scan2 dummy", 1, kKindSpecial, R::kEmptyVolume, true},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    FoundEntry e = Entry(rows[i].depth, rows[i].name);
    e.kind = rows[i].kind;
    e.role = rows[i].role;
    EXPECT_EQ(IsInternalRecord(e, static_cast<int64_t>(i)), rows[i].internal)
        << i << " " << rows[i].name;
  }
}

}  // namespace
}  // namespace tvo
