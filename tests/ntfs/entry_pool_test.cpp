/*
 * Checks that EntryPool returns each FoundEntry byte for byte, whatever its name array holds. The
 * pool is built around a blank entry, and the entries added differ from it in name, in other
 * fields or in bytes past the terminator. They are read back by index in the order added, either
 * as a new value or into an existing slot.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ntfs/entry_pool.h"

namespace tvo::ntfs {
namespace {

TEST(EntryPool, GivesBackEveryByte) {
  FoundEntry blank{};
  std::memset(blank.name, 'x', sizeof blank.name);  // a blank whose name array is not zero
  blank.name[sizeof blank.name - 1] = '\0';
  blank.kind = 42;
  EntryPool pool(blank);
  std::vector<FoundEntry> in;
  FoundEntry a = blank;
  SetEntryName(a, "short");
  a.mftRecordNumber = 77;
  a.depth = 3;
  in.push_back(a);
  FoundEntry empty = blank;
  empty.name[0] = '\0';
  in.push_back(empty);
  FoundEntry raw = blank;  // bytes after the name that are not the blank's
  std::memset(raw.name, 0, sizeof raw.name);
  std::strcpy(raw.name, "raw");
  // Lies past the terminator, so storing the name as a plain string would lose it.
  raw.name[100] = 'q';
  in.push_back(raw);
  FoundEntry full = blank;
  std::memset(full.name, 'y', sizeof full.name);  // no terminator at all
  in.push_back(full);
  for (const auto& e : in) pool.Add(e);
  ASSERT_EQ(pool.Size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    const FoundEntry out = pool.Get(static_cast<uint32_t>(i));
    // Comparing raw memory covers the tail of the name array as well as the fields.
    EXPECT_EQ(std::memcmp(&out, &in[i], sizeof(FoundEntry)), 0);
  }
}

TEST(EntryPool, GetIntoOverwritesEveryByte) {
  FoundEntry blank{};
  std::memset(blank.name, 'x', sizeof blank.name);
  blank.name[sizeof blank.name - 1] = '\0';
  EntryPool pool(blank);
  pool.Reserve(4, 64);
  FoundEntry a = blank;
  SetEntryName(a, "named");
  a.fileSize = 9;
  FoundEntry raw = blank;
  std::memset(raw.name, 'y', sizeof raw.name);
  pool.Add(a);
  pool.Add(raw);
  const FoundEntry* want[] = {&a, &raw};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    FoundEntry out;
    // Nonzero filler exposes any byte that GetInto leaves unwritten.
    std::memset(&out, 0xA5, sizeof out);  // a table slot that held something else
    pool.GetInto(i, out);
    EXPECT_EQ(std::memcmp(&out, want[i], sizeof(FoundEntry)), 0);
  }
}

}  // namespace
}  // namespace tvo::ntfs
