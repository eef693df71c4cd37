// Volumes whose tables and folders are noise: both scans end with their framing
// records, whatever the bytes say.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fs/fat/fat_scan.h"
#include "tests/fs/fat/fat_fixture.h"

namespace tvo::test {
namespace {

// Noise that looks enough like folders to be walked: entries with plausible dates
// and attributes, clusters anywhere (also beyond the volume), tables full of
// links, loops and free entries.
FatImage NoiseVolume(FatKind type, uint32_t seed) {
  FatImage img =
      type == FatKind::k32 ? FatImage(FatKind::k32, 8000, 1, 64) : FatImage(type, 2000, 1, 8);
  // Within one build the type and seed alone decide the bytes, so a failing pair can be rebuilt.
  std::mt19937 r(seed);
  const uint32_t limit = img.Geo().clusterLimit;
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(r() % n); };
  for (uint32_t c = 2; c < limit; ++c) {
    const uint32_t roll = pick(10);
    // Of ten rolls, 0-3 free the cluster, 4-7 link it to a random number below limit + 50 (perhaps
    // itself, 0 or past the volume), and 8-9 end the chain.
    img.SetFat(c, roll < 4 ? 0 : roll < 8 ? pick(limit + 50) : img.Geo().endOfChainMin);
  }
  // The loop may have freed cluster 2, where the FAT32 root starts. Here the root gets either a
  // single cluster or a second one, 3, followed by whatever chain 3 has.
  if (type == FatKind::k32) img.SetFat(2, pick(2) ? 0x0FFFFFFF : 3);
  const uint8_t attrs[] = {0x10, 0x20, 0x0F, 0x08, 0x30, 0x00};
  auto fill = [&](uint8_t* p, size_t bytes) {
    for (size_t off = 0; off + 32 <= bytes; off += 32) {
      if (pick(4) == 0) {
        for (size_t i = 0; i < 32; ++i) p[off + i] = static_cast<uint8_t>(r());
        continue;
      }
      std::string name(11, 'A');
      for (char& ch : name) ch = static_cast<char>('A' + pick(26));
      if (pick(2)) name[0] = '\xE5';
      // The date and time keep their valid defaults. Two sizes in three stay below 20000, the
      // others are any 32-bit number.
      Slot s = ShortEntry(name, attrs[pick(sizeof attrs)], pick(limit + 20),
                          pick(3) ? pick(20000) : r());
      std::copy(s.begin(), s.end(), p + off);
    }
  };
  fill(img.Root(), img.RootBytes());
  // Cluster 2 is left out because on FAT32 it is the root, filled just above. About a third of the
  // others keep their initial content.
  for (uint32_t c = 3; c < limit; ++c)
    if (pick(3) != 0) fill(img.Cluster(c), img.Geo().bytesPerCluster);
  return img;
}

TEST(MalformedVolume, BothScansEndOnNoise) {
  ScanHarness h;
  for (FatKind type : {FatKind::k12, FatKind::k16, FatKind::k32}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      FatImage img = NoiseVolume(type, seed);
      VolumeInfo v = img.Register(h.drives);
      PrepareFatScan(h, v);
      RunFatFirstScan(h);
      RunFatSecondScan(h);
      const std::vector<FoundEntry> r = TableRecords(h);
      ASSERT_GE(r.size(), 2u);
      EXPECT_STREQ(r[0].name, "drive");
      const std::string last = r.back().name.str();
      EXPECT_TRUE(last == "scan2 d" || last == "scan2 dummy") << last;
      // The role tells the closing record from a find that happens to bear such a name.
      EXPECT_TRUE(IsFramingRole(r.back().role));
      for (const FoundEntry& e : r) EXPECT_GE(e.depth, 0);
    }
  }
}

TEST(MalformedVolume, ZeroGeometryReadsNothing) {
  ScanHarness h;
  FatImage img(FatKind::k16, 8000, 1, 32);
  // A deleted file in the root gives the walk something to list, so an empty result comes from the
  // geometry.
  img.PutSlot(img.Root(), 0,
              ShortEntry("\xE5"
                         "ILE    TXT",
                         0x20, 20, 1));
  VolumeInfo v = img.Register(h.drives);
  // The zeros go in after Register, so the analysis still sees a valid boot sector.
  ChangeGeometry(v, [](FatGeometry& g) {
    g.sectorsPerCluster = 0;
    g.bytesPerCluster = 0;
  });
  PrepareFatScan(h, v);
  EXPECT_EQ(WalkFatFolder(h.Scan(), 0, 0), FatWalkResult::kDone);
  // The one record is the root record that PrepareFatScan put there.
  EXPECT_EQ(TableRecords(h).size(), 1u);
}

}  // namespace
}  // namespace tvo::test
