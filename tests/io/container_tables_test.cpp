// Containers whose tables our own code reads: a qcow2 image whose clusters it reads
// reads as the disk it was made from, whatever kinds of cluster it holds, and a damaged
// table entry fails the reads of its cluster only; a single sparse VMDK reads likewise
// through its grain tables, whose grains not stored are holes of the disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "control/result_texts.h"
#include "io/containers/ewf_chunk_table.h"
#include "io/containers/image_containers.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::TempDir;
using test::WriteFileBytes;

constexpr size_t kMiB = 1 << 20;

// 6 MiB of a pattern with a megabyte of zeros at 2 MiB, which qemu-img leaves out.
std::string Disk() {
  std::string s(6 * kMiB, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + (i >> 12)) >> 3);
  std::fill(s.begin() + 2 * kMiB, s.begin() + 3 * kMiB, '\0');
  return s;
}

std::unique_ptr<SectorSource> Open(const std::string& path, ImageKind want) {
  ImageKind kind;
  ImageError error;
  if (!DetectImageKind(path, &kind, &error) || kind != want) return nullptr;
  return OpenImageSource(path, kind, nullptr, &error);
}

// Makes dir/disk.raw into the container with a shell line run in dir, and opens it.
std::unique_ptr<SectorSource> Make(const TempDir& dir, const std::string& raw,
                                   const std::string& make, const char* opened, ImageKind want) {
  WriteFileBytes(dir / "disk.raw", raw);
  if (std::system(("cd '" + dir.path() + "' && { " + make + "; } >/dev/null 2>&1").c_str()) != 0)
    return nullptr;
  return Open(dir / opened, want);
}

// The whole disk, and pieces that start and end inside clusters and cross them.
void ExpectTheDisk(SectorSource& src, const std::string& disk) {
  ASSERT_EQ(src.Size(), disk.size());
  std::string all(disk.size(), 'x');
  ASSERT_TRUE(src.ReadAt(0, all.data(), all.size()));
  EXPECT_TRUE(all == disk);
  for (const auto& [off, len] : std::vector<std::pair<size_t, size_t>>{
           {0, 512}, {4095, 2}, {65530, 70000}, {2 * kMiB - 100, 300}, {5 * kMiB + 7, 1000000}}) {
    std::string piece(len, 'x');
    ASSERT_TRUE(src.ReadAt(off, piece.data(), len)) << off;
    EXPECT_TRUE(piece == disk.substr(off, len)) << off;
  }
}

// What lies before the stretch of possible data after off reads as zeros; the
// stretch lies inside the disk. Returns where it begins.
uint64_t ExpectZerosBefore(SectorSource& src, const std::string& disk, uint64_t off) {
  uint64_t begin = 0, end = 0;
  src.DataAfter(off, &begin, &end);
  EXPECT_GE(begin, off);
  EXPECT_LE(begin, end);
  EXPECT_LE(end, disk.size());
  if (begin >= off && begin <= disk.size())
    EXPECT_EQ(disk.substr(off, begin - off), std::string(begin - off, '\0')) << off;
  return begin;
}

uint64_t BigEndian64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

TEST(QcowClusters, ReadAsTheDiskTheyWereMadeFrom) {
  if (!test::HaveTool("qemu-img") || !test::HaveTool("qemu-io")) GTEST_SKIP() << "no qemu-img";
  const std::string convert = "qemu-img convert -f raw -O qcow2 ";
  struct Case {
    const char* name;
    std::string make;
    size_t zerosAt = 0, zeros = 0;  // written as zeros after the conversion
  };
  const Case cases[] = {
      {"version 3", convert + "disk.raw disk.qcow2"},
      {"version 2", convert + "-o compat=0.10 disk.raw disk.qcow2"},
      {"compressed", convert + "-c disk.raw disk.qcow2"},  // clusters the library inflates
      {"4 KiB clusters", convert + "-o cluster_size=4096 disk.raw disk.qcow2"},  // 3 L2 tables
      {"zero clusters",
       convert + "disk.raw disk.qcow2 && qemu-io -c 'write -z 65536 196608' disk.qcow2", 65536,
       196608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = Disk();
    std::unique_ptr<SectorSource> src = Make(dir, disk, c.make, "disk.qcow2", ImageKind::kQcow);
    ASSERT_TRUE(src);
    std::fill(disk.begin() + c.zerosAt, disk.begin() + c.zerosAt + c.zeros, '\0');
    ExpectTheDisk(*src, disk);
    for (uint64_t off : {uint64_t{0}, 2 * kMiB, 2 * kMiB + 12345, 6 * kMiB - 1})
      ExpectZerosBefore(*src, disk, off);
    // The megabyte of zeros is not stored: it is passed over.
    if (std::string(c.name) == "version 3")
      EXPECT_EQ(ExpectZerosBefore(*src, disk, 2 * kMiB), 3 * kMiB);
  }
}

TEST(QcowClusters, ADamagedEntryFailsItsClusterOnly) {
  if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "no qemu-img";
  TempDir dir;
  const std::string disk = Disk();
  WriteFileBytes(dir / "disk.raw", disk);
  ASSERT_EQ(std::system(("cd '" + dir.path() +
                         "' && qemu-img convert -f raw -O qcow2 disk.raw disk.qcow2 >/dev/null")
                            .c_str()),
            0);
  std::string image = test::ReadFileBytes(dir / "disk.qcow2");
  const uint64_t l1 = BigEndian64(image, 40);
  const uint64_t l2 = BigEndian64(image, l1) & 0x00FFFFFFFFFFFE00ull;
  constexpr size_t kCluster = 65536;
  struct Case {
    const char* name;
    uint64_t entry;  // for cluster 5
    bool readable;   // as the library reads it
  };
  const Case cases[] = {
      {"past the end of the file", uint64_t{1} << 40, false},
      // The library reads the cluster the offset falls in.
      {"inside a cluster", (BigEndian64(image, l2 + 5 * 8) & 0x00FFFFFFFFFFFE00ull) + 512, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = image;
    for (int i = 0; i < 8; ++i) bad[l2 + 5 * 8 + i] = static_cast<char>(c.entry >> (56 - 8 * i));
    TempDir d;
    WriteFileBytes(d / "disk.qcow2", bad);
    std::unique_ptr<SectorSource> src = Open(d / "disk.qcow2", ImageKind::kQcow);
    ASSERT_TRUE(src);
    std::string chunk(kCluster, '\0');
    // Such an entry is left to the library, which read the image that way before.
    EXPECT_EQ(src->ReadAt(5 * kCluster, chunk.data(), kCluster), c.readable);
    for (size_t i : {size_t{0}, size_t{4}, size_t{6}, size_t{90}}) {
      ASSERT_TRUE(src->ReadAt(i * kCluster, chunk.data(), kCluster)) << i;
      EXPECT_TRUE(chunk == disk.substr(i * kCluster, kCluster)) << i;
    }
  }
}

// A qcow2 file cut short anywhere (its backing file whole) opens or is refused, and
// never crashes: a cluster the tables place past the end is a read error of its own,
// and every read that succeeds gives the disk's bytes.
TEST(QcowClusters, AFileCutShortFailsTheClustersPastItsEnd) {
  if (!test::HaveTool("qemu-img") || !test::HaveTool("qemu-io")) GTEST_SKIP() << "no qemu-img";
  const std::string convert = "qemu-img convert -f raw -O qcow2 ";
  struct Case {
    const char* name;
    std::string make;
    const char* cut;  // the file that is cut
  };
  const Case cases[] = {
      {"plain", convert + "disk.raw disk.qcow2", "disk.qcow2"},
      {"compressed", convert + "-c disk.raw disk.qcow2", "disk.qcow2"},
      {"4 KiB clusters", convert + "-o cluster_size=4096 disk.raw disk.qcow2", "disk.qcow2"},
      // The overlay holds the first 3 MiB; the rest comes from the base.
      {"overlay",
       convert + "disk.raw base.qcow2 && qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 " +
           "disk.qcow2 && qemu-io -f qcow2 -c 'write -P 0x5a 0 3M' disk.qcow2",
       "disk.qcow2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = Disk();
    WriteFileBytes(dir / "disk.raw", disk);
    ASSERT_EQ(
        std::system(("cd '" + dir.path() + "' && { " + c.make + "; } >/dev/null 2>&1").c_str()), 0);
    if (std::string(c.name) == "overlay") std::fill_n(disk.begin(), 3 * kMiB, 'Z');
    const std::string whole = test::ReadFileBytes(dir / c.cut);
    size_t opened = 0, failedReads = 0;
    for (int k = 1; k < 16; ++k) {
      const size_t cut = whole.size() * k / 16 + (k % 3) * 777;
      SCOPED_TRACE(cut);
      WriteFileBytes(dir / c.cut, whole.substr(0, std::min(cut, whole.size())));
      std::unique_ptr<SectorSource> src = Open(dir / c.cut, ImageKind::kQcow);
      if (!src) continue;
      ++opened;
      ASSERT_EQ(src->Size(), disk.size());
      constexpr size_t kPiece = 32768;
      std::string piece(kPiece, '\0');
      for (size_t off = 0; off < disk.size(); off += kPiece) {
        if (!src->ReadAt(off, piece.data(), kPiece)) {
          ++failedReads;
          continue;
        }
        ASSERT_TRUE(piece == disk.substr(off, kPiece)) << off;
      }
    }
    EXPECT_GT(opened, 0u);
    EXPECT_GT(failedReads, 0u);
  }
}

// An E01 chunk-table entry that places its chunk outside the file, or a table whose
// checksum fails in both copies, costs the chunks it misplaces and no other: the rest
// read as the disk, and the lost chunks are never handed to the library (which leaks
// every chunk it fails on; the sanitizer build's leak check sees it).
TEST(EwfTables, AMisplacedChunkIsLostAlone) {
  if (!test::HaveTool("ewfacquire")) GTEST_SKIP() << "no ewfacquire";
  TempDir dir;
  const std::string disk = Disk();
  WriteFileBytes(dir / "disk.raw", disk);
  ASSERT_EQ(std::system(("cd '" + dir.path() +
                         "' && ewfacquire -u -q -c fast -t disk disk.raw >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string image = test::ReadFileBytes(dir / "disk.E01");
  auto u32 = [&](const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
  };
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  // The first "table" section and its "table2" copy.
  std::vector<size_t> tables;
  for (size_t at = 13, n = 0; at + 76 <= image.size() && n < 1000 && tables.size() < 2; ++n) {
    const std::string type = image.substr(at, 16).c_str();
    if (type == "table" || (type == "table2" && !tables.empty())) tables.push_back(at);
    uint64_t next = 0;
    for (int i = 7; i >= 0; --i) next = (next << 8) | static_cast<uint8_t>(image.at(at + 16 + i));
    if (next <= at) break;
    at = static_cast<size_t>(next);
  }
  ASSERT_EQ(tables.size(), 2u);
  const uint32_t count = u32(image, tables[0] + 76);
  constexpr size_t kChunk = 32768;
  ASSERT_EQ(count, disk.size() / kChunk);
  struct Case {
    const char* name;
    int copies;         // how many of table and table2 are changed
    bool fixChecksums;  // the entries' Adler-32 made to match again
    uint32_t entry;     // the new entry of chunk 7
    bool lost;          // chunk 7 cannot be read
  };
  const Case cases[] = {
      {"outside the file", 2, true, 0x80000000u | 0x7FFFFF00u, true},
      {"damaged in both copies", 2, false, 0x80000000u | 0x1234u, true},
      {"damaged, its copy whole", 1, false, 0x80000000u | 0x1234u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = image;
    for (int k = 0; k < c.copies; ++k) {
      const size_t entries = tables[k] + 76 + 24;
      put32(bad, entries + 7 * 4, c.entry);
      if (c.fixChecksums)
        put32(bad, entries + count * 4,
              Adler32(reinterpret_cast<const uint8_t*>(bad.data()) + entries, count * 4));
    }
    WriteFileBytes(dir / "bad.E01", bad);
    auto src = Open(dir / "bad.E01", ImageKind::kEwf);
    ASSERT_TRUE(src);
    std::string chunk(kChunk, '\0');
    for (size_t i = 0; i < disk.size() / kChunk; ++i) {
      const bool read = src->ReadAt(i * kChunk, chunk.data(), kChunk);
      if (i == 7 && c.lost) {
        EXPECT_FALSE(read);
        EXPECT_FALSE(src->ReadAt(i * kChunk + 512, chunk.data(), 512));  // and again
        continue;
      }
      ASSERT_TRUE(read) << i;
      ASSERT_TRUE(chunk == disk.substr(i * kChunk, kChunk)) << i;
    }
  }
}

// A single sparse VMDK (stream-optimized too) reads as its disk whatever its name, and
// the grains it does not store are passed over.
TEST(VmdkSparse, ReadsAsTheDiskWhateverItsName) {
  if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "no qemu-img";
  for (const char* options : {"", "-o subformat=streamOptimized"}) {
    SCOPED_TRACE(options);
    TempDir dir;
    const std::string disk = Disk();
    WriteFileBytes(dir / "disk.raw", disk);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && qemu-img convert -f raw -O vmdk " + options +
                           " disk.raw made.vmdk >/dev/null && mv made.vmdk renamed.vmdk")
                              .c_str()),
              0);
    std::vector<std::string> files;
    ImageError error;
    auto src = OpenImageSource(dir / "renamed.vmdk", ImageKind::kVmdk, &files, &error);
    ASSERT_TRUE(src) << ImageErrorText(error, texts::Language::kEnglish);
    EXPECT_EQ(files, std::vector<std::string>{dir / "renamed.vmdk"});
    ExpectTheDisk(*src, disk);
    for (uint64_t off : {uint64_t{0}, 2 * kMiB, 2 * kMiB + 777, 5 * kMiB})
      ExpectZerosBefore(*src, disk, off);
    EXPECT_EQ(ExpectZerosBefore(*src, disk, 2 * kMiB), 3 * kMiB);
    uint64_t begin = 0, end = 0;
    src->DataAfter(0, &begin, &end);
    EXPECT_EQ(end, 2 * kMiB);
  }
}

// A damaged grain directory or table entry, or a file cut short, fails the reads of
// the grains it places outside the file and nothing else; the grains of a table that
// lies outside the file are not taken for holes.
TEST(VmdkSparse, ADamagedTableFailsItsGrainsOnly) {
  if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "no qemu-img";
  const std::string disk = Disk();
  for (const char* options : {"", "-o subformat=streamOptimized"}) {
    SCOPED_TRACE(options);
    TempDir dir;
    WriteFileBytes(dir / "disk.raw", disk);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && qemu-img convert -f raw -O vmdk " + options +
                           " disk.raw disk.vmdk >/dev/null")
                              .c_str()),
              0);
    const std::string image = test::ReadFileBytes(dir / "disk.vmdk");
    auto u32 = [](const std::string& b, size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
      return v;
    };
    auto put32 = [](std::string& b, size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    uint64_t gd = 0;
    for (int i = 7; i >= 0; --i) gd = (gd << 8) | static_cast<uint8_t>(image.at(56 + i));
    if (gd == ~uint64_t{0})  // stream-optimized: the footer's copy of the header says
      for (int i = 7; i >= 0; --i)
        gd = (gd << 8) | static_cast<uint8_t>(image.at(image.size() - 1024 + 56 + i));
    constexpr uint64_t kGrain = 65536, kTableSpan = 512 * kGrain;  // 32 MiB per table
    const size_t table = size_t{u32(image, gd * 512)} * 512;
    // Grain 5's entry far past the end of the file, in every copy of the tables.
    std::string bad = image;
    put32(bad, table + 5 * 4, 0x7FFFFFF0u);
    const uint64_t rgd = [&] {
      uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(image.at(48 + i));
      return v;
    }();
    if (rgd != 0 && rgd * 512 + 4 <= image.size())
      put32(bad, size_t{u32(image, rgd * 512)} * 512 + 5 * 4, 0x7FFFFFF0u);
    WriteFileBytes(dir / "bad.vmdk", bad);
    auto src = Open(dir / "bad.vmdk", ImageKind::kVmdk);
    ASSERT_TRUE(src);
    std::string grain(kGrain, '\0');
    EXPECT_FALSE(src->ReadAt(5 * kGrain, grain.data(), 512));
    for (uint64_t g : {0u, 4u, 6u, 80u}) {
      ASSERT_TRUE(src->ReadAt(g * kGrain, grain.data(), kGrain)) << g;
      EXPECT_TRUE(grain == disk.substr(g * kGrain, kGrain)) << g;
    }
    // The only table placed past the end: its grains fail, and none is a hole.
    bad = image;
    put32(bad, gd * 512, 0x7FFFFFF0u);
    WriteFileBytes(dir / "bad.vmdk", bad);
    src = Open(dir / "bad.vmdk", ImageKind::kVmdk);
    ASSERT_TRUE(src);
    EXPECT_FALSE(src->ReadAt(0, grain.data(), 512));
    uint64_t begin = 0, end = 0;
    src->DataAfter(2 * kMiB, &begin, &end);
    EXPECT_EQ(begin, 2 * kMiB);
    EXPECT_LE(disk.size(), kTableSpan);
    // Cut short anywhere: opened or refused, and what reads, reads right.
    size_t failed = 0;
    for (int k = 1; k < 12; ++k) {
      WriteFileBytes(dir / "cut.vmdk", image.substr(0, image.size() * k / 12));
      src = Open(dir / "cut.vmdk", ImageKind::kVmdk);
      if (!src) continue;
      for (size_t off = 0; off < disk.size(); off += kGrain) {
        if (!src->ReadAt(off, grain.data(), kGrain)) {
          ++failed;
          continue;
        }
        ASSERT_TRUE(grain == disk.substr(off, kGrain)) << off << " cut " << k;
      }
    }
    EXPECT_GT(failed, 0u);
  }
}

}  // namespace
}  // namespace tvo
