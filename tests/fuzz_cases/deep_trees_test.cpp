// Folder trees far deeper than any real volume holds, run through the same
// whole-volume path as the fuzz targets (scan, second scan, recovery): the walks
// must neither overflow the stack nor lose the pre-order of the table. The images
// are 4 MiB, too big to keep in tests/corpus, so they are built here.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/whole_scan.h"

namespace {

using tvo::FoundEntry;
using tvo::FoundEntryTable;

constexpr uint32_t kSectors = 8192;  // 4 MiB of 512-byte sectors

void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = v & 0xFF;
  b[off + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
}
void Put64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
}

// FAT16, one 512-byte sector per cluster, two tables, 512 root entries.
struct Fat16 {
  static constexpr uint32_t kReserved = 1, kSpf = 33, kRootSectors = 32;
  static constexpr uint32_t kRootSector = kReserved + 2 * kSpf;
  static constexpr uint32_t kFirstData = kRootSector + kRootSectors;
  static constexpr uint32_t kLastCluster = kSectors - kFirstData + 1;
  std::vector<uint8_t> b = std::vector<uint8_t>(kSectors * 512, 0);

  Fat16() {
    std::memcpy(&b[3], "TVOCASES", 8);
    Put16(b, 11, 512);
    b[13] = 1;
    Put16(b, 14, kReserved);
    b[16] = 2;
    Put16(b, 17, 512);
    Put16(b, 19, kSectors);
    b[21] = 0xF8;
    Put16(b, 22, kSpf);
    b[38] = 0x29;
    std::memcpy(&b[43], "DEEP       FAT16   ", 19);
    b[510] = 0x55;
    b[511] = 0xAA;
    SetFat(0, 0xFFF8);
    SetFat(1, 0xFFFF);
  }
  void SetFat(uint32_t c, uint16_t v) {
    for (uint32_t f = 0; f < 2; ++f) Put16(b, (kReserved + f * kSpf) * 512 + c * 2, v);
  }
  size_t ClusterOffset(uint32_t c) const { return (kFirstData + c - 2) * 512; }
  size_t RootOffset() const { return kRootSector * 512; }
  void PutEntry(size_t off, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
    std::memcpy(&b[off], name11, 11);
    b[off + 11] = attr;
    const uint16_t date = ((2020 - 1980) << 9) | (6 << 5) | 15, time = 12 << 11;
    Put16(b, off + 14, time);
    Put16(b, off + 16, date);
    Put16(b, off + 18, date);
    Put16(b, off + 22, time);
    Put16(b, off + 24, date);
    Put16(b, off + 26, cluster & 0xFFFF);
    Put32(b, off + 28, size);
  }
};

// The table is in pre-order: no record is more than one level below the one before.
void ExpectPreOrder(const FoundEntryTable& t) {
  int32_t prev = 0;
  for (int64_t i = 1; i < t.GetSize(); ++i) {
    const int32_t d = t.GetAt(i).depth;
    if (d < 0) continue;  // the framing records
    ASSERT_LE(d, prev + 1) << "record " << i;
    prev = d;
  }
}

int64_t FindName(const FoundEntryTable& t, const char* name) {
  for (int64_t i = 0; i < t.GetSize(); ++i)
    if (std::strcmp(t.GetAt(i).name, name) == 0) return i;
  return -1;
}

// The parameter: a chain of deleted folders in free clusters, else live folders.
class DeepFatTree : public testing::TestWithParam<bool> {};

TEST_P(DeepFatTree, ScansAndRecoversWithoutOverflowingTheStack) {
  const bool deleted = GetParam();
  Fat16 v;
  // Thousands of levels: a native call per folder overflows the stack long before
  // (under AddressSanitizer's large frames soonest); the walks are quadratic in
  // the depth, so not every cluster is used.
  const uint32_t levels = 4000;
  const uint32_t fileCluster = Fat16::kLastCluster;
  auto folderName = deleted ? "\xE5"
                              "D         "
                            : "D          ";
  v.PutEntry(v.RootOffset(), folderName, 0x10, 2, 0);
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t c = 2 + i;
    const size_t off = v.ClusterOffset(c);
    v.PutEntry(off, ".          ", 0x10, c, 0);
    v.PutEntry(off + 32, "..         ", 0x10, i == 0 ? 0 : c - 1, 0);
    if (i + 1 < levels)
      v.PutEntry(off + 64, folderName, 0x10, c + 1, 0);
    else
      v.PutEntry(off + 64,
                 "\xE5"
                 "EEP    TXT",
                 0x20, fileCluster, 10);
    if (!deleted) v.SetFat(c, 0xFFFF);
  }
  std::memcpy(&v.b[v.ClusterOffset(fileCluster)], "deep data\n", 10);

  const std::vector<uint8_t> input = tvo::fuzz::EncodeImage(0, v.b);
  bool inspected = false;
  tvo::fuzz::RunWholeScan(input.data(), input.size(), false, [&](const FoundEntryTable& t) {
    inspected = true;
    ExpectPreOrder(t);
    const int64_t file = FindName(t, "?EEP.TXT");
    ASSERT_GT(file, 0) << "the deleted file in the deepest folder was not found";
    EXPECT_EQ(t.GetAt(file).depth, static_cast<int32_t>(levels + 1));
  });
  EXPECT_TRUE(inspected) << "the volume was not scanned";
}

INSTANTIATE_TEST_SUITE_P(Trees, DeepFatTree, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "deleted" : "live");
});

// Every cluster of the volume the remains of a deleted folder with fourteen
// deleted files, none reachable from the root: the second scan finds all of them,
// and the table holds as many records as the volume has slots, within the
// allocation limit of the test run.
TEST(WideFatVolume, SecondScanFindsAFolderInEveryCluster) {
  Fat16 v;
  constexpr uint32_t kFiles = 14;
  for (uint32_t c = 2; c <= Fat16::kLastCluster; ++c) {
    const size_t off = v.ClusterOffset(c);
    v.PutEntry(off, ".          ", 0x10, c, 0);
    v.PutEntry(off + 32, "..         ", 0x10, 0, 0);
    for (uint32_t k = 0; k < kFiles; ++k) {
      char name[12];
      std::snprintf(name, sizeof name, "\xE5%07u%c%c%c", c, 'T', 'X', static_cast<char>('A' + k));
      v.PutEntry(off + 64 + 32 * k, name, 0x20, c, 100);
    }
  }
  const std::vector<uint8_t> input = tvo::fuzz::EncodeImage(0, v.b);
  bool inspected = false;
  tvo::fuzz::RunWholeScan(input.data(), input.size(), false, [&](const FoundEntryTable& t) {
    inspected = true;
    ExpectPreOrder(t);
    int64_t folders = 0, files = 0;
    for (int64_t i = 0; i < t.GetSize(); ++i) {
      if (t.GetAt(i).depth == 1 && t.GetAt(i).kind == tvo::kKindDeletedFolder) ++folders;
      if (t.GetAt(i).depth == 2 && t.GetAt(i).kind == tvo::kKindDeletedFile) ++files;
    }
    EXPECT_EQ(folders, Fat16::kLastCluster - 1);
    EXPECT_EQ(files, folders * kFiles);
  });
  EXPECT_TRUE(inspected) << "the volume was not scanned";
}

// NTFS: 1024-byte records, 1024-byte clusters, $MFT at cluster 16.
struct Ntfs {
  static constexpr uint32_t kRecord = 1024, kMftCluster = 16;
  static constexpr uint64_t kTime = 133000000000000000ull;
  std::vector<uint8_t> b = std::vector<uint8_t>(kSectors * 512, 0);

  explicit Ntfs(uint32_t records) {
    std::memcpy(&b[3], "NTFS    ", 8);
    Put16(b, 11, 512);
    b[13] = 2;
    b[21] = 0xF8;
    Put64(b, 40, kSectors);
    Put64(b, 48, kMftCluster);
    b[64] = 0xF6;  // 2^10 bytes per record
    b[510] = 0x55;
    b[511] = 0xAA;
    // $MFT: one run of `records` clusters at kMftCluster.
    std::vector<uint8_t> runs = {0x22,
                                 static_cast<uint8_t>(records & 0xFF),
                                 static_cast<uint8_t>(records >> 8),
                                 kMftCluster,
                                 0,
                                 0};
    PutRecord(0, 1,
              {StdInfo(), FileName("$MFT", 5, false), NonResidentData(runs, records * kRecord)});
    PutRecord(5, 3, {StdInfo(), FileName(".", 5, true)});
  }

  static std::vector<uint8_t> Resident(uint32_t type, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> a((24 + value.size() + 7) & ~size_t{7}, 0);
    Put32(a, 0, type);
    Put32(a, 4, static_cast<uint32_t>(a.size()));
    Put32(a, 16, static_cast<uint32_t>(value.size()));
    Put16(a, 20, 24);
    std::copy(value.begin(), value.end(), a.begin() + 24);
    return a;
  }
  static std::vector<uint8_t> StdInfo() {
    std::vector<uint8_t> v(48, 0);
    for (int i = 0; i < 4; ++i) Put64(v, 8 * i, kTime);
    return Resident(0x10, v);
  }
  static std::vector<uint8_t> FileName(const std::string& name, uint64_t parent, bool folder) {
    std::vector<uint8_t> v(66 + 2 * name.size(), 0);
    Put64(v, 0, parent | (uint64_t{1} << 48));
    for (int i = 1; i <= 4; ++i) Put64(v, 8 * i, kTime);
    Put32(v, 56, folder ? 0x10000000 : 0x20);
    v[64] = static_cast<uint8_t>(name.size());
    v[65] = 1;
    for (size_t i = 0; i < name.size(); ++i) v[66 + 2 * i] = static_cast<uint8_t>(name[i]);
    return Resident(0x30, v);
  }
  static std::vector<uint8_t> NonResidentData(const std::vector<uint8_t>& runs, uint64_t bytes) {
    std::vector<uint8_t> a((72 + runs.size() + 7) & ~size_t{7}, 0);
    Put32(a, 0, 0x80);
    Put32(a, 4, static_cast<uint32_t>(a.size()));
    a[8] = 1;
    Put16(a, 32, 72);
    Put64(a, 40, bytes);
    Put64(a, 48, bytes);
    Put64(a, 56, bytes);
    std::copy(runs.begin(), runs.end(), a.begin() + 72);
    return a;
  }
  void PutRecord(uint32_t n, uint16_t flags, const std::vector<std::vector<uint8_t>>& attrs) {
    std::vector<uint8_t> r(kRecord, 0);
    std::memcpy(&r[0], "FILE", 4);
    Put16(r, 4, 48);  // update-sequence array at 48, 3 entries
    Put16(r, 6, 3);
    Put16(r, 20, 56);
    Put16(r, 22, flags);
    size_t off = 56;
    for (const auto& a : attrs) {
      std::copy(a.begin(), a.end(), r.begin() + off);
      off += a.size();
    }
    Put32(r, off, 0xFFFFFFFF);
    Put32(r, 24, static_cast<uint32_t>(off + 8));
    Put32(r, 28, kRecord);
    // Save the block ends into the array and stamp the sequence number 1 there.
    Put16(r, 48, 1);
    for (int i = 0; i < 2; ++i) {
      r[50 + 2 * i] = r[512 * i + 510];
      r[51 + 2 * i] = r[512 * i + 511];
      Put16(r, 512 * i + 510, 1);
    }
    std::copy(r.begin(), r.end(), b.begin() + (kMftCluster + n) * size_t{kRecord});
  }
};

// The parameter: each folder's parent comes after it in the table (every folder
// waits for the sweeps over the pending folders), else before it.
class DeepNtfsTree : public testing::TestWithParam<bool> {};

TEST_P(DeepNtfsTree, ScansAndRecoversWithoutOverflowingTheStack) {
  const bool reversed = GetParam();
  constexpr uint32_t kFirst = 16, kLevels = 3900;
  Ntfs v(kFirst + kLevels + 1);
  for (uint32_t i = 0; i < kLevels; ++i) {
    uint64_t parent = i == 0 ? 5 : kFirst + i - 1;
    if (reversed) parent = i + 1 == kLevels ? 5 : kFirst + i + 1;
    v.PutRecord(kFirst + i, 3, {Ntfs::StdInfo(), Ntfs::FileName("d", parent, true)});
  }
  const uint64_t deepest = reversed ? kFirst : kFirst + kLevels - 1;
  v.PutRecord(kFirst + kLevels, 0,
              {Ntfs::StdInfo(), Ntfs::FileName("deep.txt", deepest, false),
               Ntfs::Resident(0x80, {'d', 'e', 'e', 'p', '\n'})});

  const std::vector<uint8_t> input = tvo::fuzz::EncodeImage(0, v.b);
  bool inspected = false;
  tvo::fuzz::RunWholeScan(input.data(), input.size(), true, [&](const FoundEntryTable& t) {
    inspected = true;
    ExpectPreOrder(t);
    const int64_t file = FindName(t, "deep.txt");
    ASSERT_GT(file, 0) << "the deleted file below the deepest folder was not found";
    EXPECT_EQ(t.GetAt(file).depth, static_cast<int32_t>(kLevels + 1));
  });
  EXPECT_TRUE(inspected) << "the volume was not scanned";
}

INSTANTIATE_TEST_SUITE_P(Trees, DeepNtfsTree, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "reversed" : "in_order");
});

}  // namespace
