// The FAT data reader read at odd offsets and lengths, in any order, gives the bytes
// of the file that the recovery writes through it, and stops where that file stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/fat/fat_state.h"
#include "recovery/recover.h"
#include "tests/recovery/fat_fixture.h"

namespace tvo {
namespace {

using enum RecoverBase;
using test::FatFixture;
using test::ReadFileBytes;

constexpr uint16_t kUsed = 0xFFFF;

struct ReaderCase {
  const char* what;
  std::function<void(FatFixture&)> setUp;  // before Attach
  std::function<void(FatFixture&)> attached = nullptr;
  uint32_t start;
  uint32_t size;
  RecoverBase result;
};

// The system-restore folder in cluster 10, holding the live copy of a file whose
// chain is 5 -> 8 -> end.
void RestoreFolder(FatFixture& f) {
  f.Fat()[10] = kUsed;
  f.Fat()[5] = 8;
  f.Fat()[8] = kUsed;
  f.PutDirEntry(10, 0, "COPY    BIN", 0x20, 5, 1500);
}
void ListTheCopy(FatFixture& f) {
  RestoreList& restore = FatState(f.ws.Scan()).restore;
  restore.listed = true;
  restore.tempCluster = 10;
  RestoreTempEntry r{};
  r.startCluster = 5;
  restore.entries.push_back(r);
}

std::vector<ReaderCase> Cases() {
  // 16 clusters (2..17) of two 512-byte sectors each.
  return {
      {"free clusters in a row", nullptr, nullptr, 5, 3000, kRecovered},
      {"clusters in use stepped over", [](FatFixture& f) { f.Fat()[6] = f.Fat()[7] = kUsed; },
       nullptr, 5, 2500, kRecovered},
      {"past the end, on at the first data sector", [](FatFixture& f) { f.Fat()[2] = kUsed; },
       nullptr, 16, 3000, kRecovered},
      {"the free clusters run out",
       [](FatFixture& f) {
         for (uint32_t c = 2; c <= 15; ++c) f.Fat()[c] = kUsed;
       },
       nullptr, 16, 3000, kFragmented},
      {"the image ends in cluster 10",
       [](FatFixture& f) { f.Bytes().resize((f.ClusterSector(10) + 1) * 512); }, nullptr, 9, 4096,
       kReadError},
      {"along a restore copy's chain", RestoreFolder, ListTheCopy, 5, 1500, kRecovered},
      {"a restore chain that ends early", RestoreFolder, ListTheCopy, 5, 5000, kReadError},
      {"a restore copy that is not there",
       [](FatFixture& f) {
         RestoreFolder(f);
         f.PutDirEntry(10, 0, "\xE5OPY    BIN", 0x20, 5, 1500);
       },
       ListTheCopy, 5, 1500, kSpaceAllocated},
      {"one byte", nullptr, nullptr, 7, 1, kRecovered},
  };
}

TEST(FatReader, ReadsAtAnyOffsetWhatTheRecoveryWrites) {
  const std::vector<uint64_t> offsets = {0, 1, 511, 512, 513, 1023, 1024, 1500, 2047, 2999, 4095};
  const std::vector<size_t> lengths = {1, 3, 512, 1000, 1025, 4096};
  for (const ReaderCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    FatFixture f;
    if (c.setUp) c.setUp(f);
    FoundEntry e = f.Blank();
    SetEntryName(e, "f.bin");
    e.kind = kKindDeletedFile;
    e.fileSize = c.size;
    e.startCluster = c.start;
    e.startSector = f.ClusterSector(c.start);
    const int64_t index = f.AddRecord(e);
    f.Attach();
    if (c.attached) c.attached(f);
    ASSERT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, index), c.result);
    const std::string written = ReadFileBytes(f.Out("f.bin"));

    // Read far ahead first, then from the start on in odd pieces.
    RecoverBase refused = kRecovered;
    const std::unique_ptr<FindData> data = FatState(f.ws.Scan()).OpenData(e, &refused);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Size(), c.size);
    auto expectRead = [&](uint64_t off, size_t len) {
      std::vector<uint8_t> out(len, 0xAA);
      const size_t got = data->ReadAt(off, out);
      const std::string want =
          off < written.size() ? written.substr(off, std::min(len, written.size() - off)) : "";
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<int64_t>(got)), want)
          << "offset " << off << " length " << len;
    };
    expectRead(c.size - 1, 1);
    for (uint64_t off : offsets)
      for (size_t len : lengths)
        if (off < c.size) expectRead(off, len);
    expectRead(c.size, 10);  // nothing past the end
    EXPECT_EQ(data->Stop(), c.result);
    // A stretch reaches no further than the data that can be read.
    const FindData::Stretch first = data->StretchAt(0);
    EXPECT_FALSE(first.hole);
    EXPECT_EQ(first.length > 0, !written.empty());
    EXPECT_LE(first.length, written.size());
  }
}

}  // namespace
}  // namespace tvo
