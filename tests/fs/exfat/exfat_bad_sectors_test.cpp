// The exFAT scans over built volumes whose chosen sectors cannot be read: a bad
// sector of a folder loses only the entries in it, one of the bitmap only tells
// nothing free there, one of the root folder's bitmap entry leaves the bitmap
// where a freshly formatted volume has it; each is counted once in the scan's
// count of unreadable sectors, however often it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fs/exfat/exfat_engine.h"
#include "os/drives.h"
#include "scan/volume_scan.h"
#include "tests/fs/exfat/spoiled_source.h"
#include "tests/support/exfat_image.h"

namespace tvo {
namespace {

using test::ExfatFile;
using test::ExfatImage;
using test::ExfatSet;
using test::ExfatSetFields;

// A scan of a built volume through a source that fails the given byte ranges, run
// by the engine itself (no scan control).
struct SpoiledScan {
  FoundEntryTable table;
  DriveRegistry drives;
  ScanOptions options;
  VolumeInfo v;
  VolumeScan scan{table, drives, options};
  std::shared_ptr<test::SpoiledSource> source;

  SpoiledScan(const ExfatImage& img, std::vector<std::pair<uint64_t, uint64_t>> bad)
      : source(std::make_shared<test::SpoiledSource>(img.bytes, std::move(bad))) {
    EXPECT_EQ(ExfatFileSystem().Analyze(v, *source, {}), AnalyzeResult::kAnalyzed);
    scan.volume = &v;
    scan.engineState = ExfatFileSystem().NewScan(scan);
  }
  EngineScan& Engine() { return *EngineScanOf(scan); }
  FirstScanResult First() {
    scan.source = source;
    return Engine().RunFirstScan();
  }
  // "path condition" of every find of the table, in its order (the condition of a
  // file: good or fair).
  std::vector<std::string> Finds() {
    std::vector<std::string> out, folders;
    for (int64_t i = 1; i < table.GetSize(); ++i) {
      const FoundEntry& e = table[i];
      if (e.role != EntryRole::kFound) continue;
      folders.resize(static_cast<size_t>(std::max(e.depth - 1, 0)));
      std::string path;
      for (const std::string& f : folders) path += f + "/";
      path += e.name.str();
      if (e.kind == kKindDeletedFile)
        path += ExfatFileSystem().ConditionOf(e) == Condition::kGood ? " good" : " fair";
      out.push_back(path);
      folders.push_back(e.name.str());
    }
    return out;
  }
};

ExfatSetFields Folder(std::u16string name, uint32_t first, uint32_t bytes, bool deleted) {
  ExfatSetFields s = ExfatFile(std::move(name), first, bytes, deleted);
  s.attributes = 0x10;
  return s;
}

// 2 KiB clusters of four sectors. The root: its own three entries, then a file
// in its first sector, a folder whose set crosses into the second, a file in the
// second and one in the third. The folder (cluster 8) holds a file in each of its
// first two sectors. Unused entries between them, so that no end mark comes first.
struct Volume {
  ExfatImage img{256, 9, 2};
  static constexpr uint32_t kFolder = 8;
  Volume() {
    const uint32_t cb = img.ClusterBytes();
    test::ExfatEntry unused{};
    unused[0] = 0x01;
    img.Put(ExfatImage::kRootCluster, 3, std::vector<test::ExfatEntry>(33, unused));
    img.Put(kFolder, 0, std::vector<test::ExfatEntry>(19, unused));
    img.Put(ExfatImage::kRootCluster, 3, ExfatSet(ExfatFile(u"first.txt", 20, 100)));
    img.Put(ExfatImage::kRootCluster, 14, ExfatSet(Folder(u"folder", kFolder, cb, true)));
    img.Put(ExfatImage::kRootCluster, 17, ExfatSet(ExfatFile(u"second.txt", 21, 100)));
    img.Put(ExfatImage::kRootCluster, 33, ExfatSet(ExfatFile(u"third.txt", 22, 100)));
    img.Put(kFolder, 0, ExfatSet(ExfatFile(u"a.txt", 23, 100)));
    img.Put(kFolder, 16, ExfatSet(ExfatFile(u"b.txt", 24, 100)));
  }
  // Byte offset of sector k of cluster c.
  uint64_t Sector(uint32_t c, uint32_t k) {
    return static_cast<uint64_t>(img.Cluster(c) - img.bytes.data()) + k * 512;
  }
};

TEST(ExfatBadSectors, EachLosesOnlyWhatItHeld) {
  Volume vol;
  const std::vector<std::string> all = {"first.txt good",    "folder",          "folder/a.txt good",
                                        "folder/b.txt good", "second.txt good", "third.txt good"};
  auto without = [&all](std::vector<std::string> gone) {
    std::vector<std::string> left;
    for (const std::string& f : all)
      if (std::find(gone.begin(), gone.end(), f) == gone.end()) left.push_back(f);
    return left;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    std::vector<std::string> finds;
    uint64_t unreadable;
  };
  const Case cases[] = {
      {"none", {}, all, 0},
      {"the root's second sector: the folder's set and the file in it",
       {{vol.Sector(ExfatImage::kRootCluster, 1), 512}},
       without({"folder", "folder/a.txt good", "folder/b.txt good", "second.txt good"}),
       1},
      {"the root's first sector, its bitmap entry too: the bitmap at the heap's start",
       {{vol.Sector(ExfatImage::kRootCluster, 0), 512}},
       without({"first.txt good", "folder", "folder/a.txt good", "folder/b.txt good"}),
       1},
      {"a byte of each of the folder's first two sectors: a folder without finds",
       {{vol.Sector(Volume::kFolder, 0) + 7, 1}, {vol.Sector(Volume::kFolder, 1) + 300, 2}},
       without({"folder", "folder/a.txt good", "folder/b.txt good"}),
       2},
      {"the folder's second sector",
       {{vol.Sector(Volume::kFolder, 1), 512}},
       without({"folder/b.txt good"}),
       1},
      {"the folder's last sector, past its entries",
       {{vol.Sector(Volume::kFolder, 3), 512}},
       all,
       1},
      {"the bitmap: nothing free, every file fair",
       {{vol.Sector(ExfatImage::kBitmapCluster, 0), 512}},
       {"first.txt fair", "folder", "folder/a.txt fair", "folder/b.txt fair", "second.txt fair",
        "third.txt fair"},
       1},
      {"the table's first sector: chains unknown, the root read to its first cluster",
       {{24 * 512, 512}},
       all,
       1},
  };
  for (const Case& c : cases) {
    SpoiledScan s(vol.img, c.bad);
    ASSERT_EQ(s.First(), FirstScanResult::kScanned) << c.what;
    EXPECT_EQ(s.Finds(), c.finds) << c.what;
    EXPECT_EQ(s.scan.unreadableSectors.load(), c.unreadable) << c.what;
    // The lost-folder scan opens the volume again: nothing is counted twice.
    s.scan.source = s.source;
    ASSERT_TRUE(s.Engine().PrepareLostFolderScan()) << c.what;
    EXPECT_EQ(s.scan.unreadableSectors.load(), c.unreadable) << c.what;
  }
}

TEST(ExfatBadSectors, WithoutABitmapNothingIsScanned) {
  // The root's first sector holds the bitmap's entry; where the heap's first
  // clusters do not hold a bitmap either, the volume cannot be told free.
  Volume vol;
  vol.img.SetUsed(ExfatImage::kBitmapCluster, false);
  SpoiledScan s(vol.img, {{vol.Sector(ExfatImage::kRootCluster, 0), 512}});
  EXPECT_EQ(s.First(), FirstScanResult::kUnreadable);
  EXPECT_EQ(s.scan.unreadableSectors.load(), 1u);
}

TEST(ExfatBadSectors, ABadRunCostsFewRequests) {
  // One bad sector in a folder of 64 sectors, full of entries, is found by halves,
  // not sector by sector.
  ExfatImage img(256, 9, 6);  // 32 KiB clusters
  test::ExfatEntry unused{};
  unused[0] = 0x01;
  img.Put(8, 0, std::vector<test::ExfatEntry>(img.ClusterBytes() / 32, unused));
  img.Put(8, 0, ExfatSet(ExfatFile(u"in.txt", 20, 100)));
  img.Put(ExfatImage::kRootCluster, 3, ExfatSet(Folder(u"big", 8, img.ClusterBytes(), true)));
  const uint64_t folder = static_cast<uint64_t>(img.Cluster(8) - img.bytes.data());
  SpoiledScan clean(img, {});
  ASSERT_EQ(clean.First(), FirstScanResult::kScanned);
  SpoiledScan s(img, {{folder + 40 * 512, 512}});
  ASSERT_EQ(s.First(), FirstScanResult::kScanned);
  EXPECT_EQ(s.Finds(), clean.Finds());
  EXPECT_EQ(s.scan.unreadableSectors.load(), 1u);
  EXPECT_LE(s.source->requests, clean.source->requests + 2 * 6 + 1);
}

}  // namespace
}  // namespace tvo
