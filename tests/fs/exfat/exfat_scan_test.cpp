// The exFAT scans over built volumes: what is listed, under which path, with which
// size and condition; entry sets that hold and those that do not; malformed volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fs/exfat/entry_sets.h"
#include "tests/fs/exfat/exfat_cli.h"

namespace tvo {
namespace {

using test::ExfatFile;
using test::ExfatImage;
using test::ExfatSet;
using test::ExfatSetFields;
using test::ScanImage;
using test::TempDir;

ExfatSetFields Folder(std::u16string name, uint32_t first, uint32_t clusters, uint32_t clusterBytes,
                      bool deleted) {
  ExfatSetFields s = ExfatFile(std::move(name), first, uint64_t{clusters} * clusterBytes, deleted);
  s.attributes = 0x10;
  return s;
}

// Writes the sets one after the other from the slot on.
void PutSets(ExfatImage& img, uint32_t cluster, size_t slot,
             const std::vector<ExfatSetFields>& sets) {
  for (const ExfatSetFields& fields : sets) {
    const auto set = ExfatSet(fields);
    img.Put(cluster, slot, set);
    slot += set.size();
  }
}

// Root: a live folder with a deleted photo, a deleted folder holding a deleted and
// a live-looking file, a live folder without finds, and deleted files whose names
// and sizes test the decoding.
struct TreeVolume {
  ExfatImage img{256, 9, 2};  // 2 KiB clusters: the root's sets fit its one cluster
  TreeVolume() {
    const uint32_t cb = img.ClusterBytes();
    std::u16string longName(200, u'x');
    longName += u".bin";
    PutSets(img, ExfatImage::kRootCluster, ExfatImage::kFirstRootSlot,
            {Folder(u"Photos", 5, 1, cb, false), Folder(u"旧文件夹", 6, 1, cb, true),
             Folder(u"Empty", 7, 1, cb, false), ExfatFile(u"照片 \U0001F600.txt", 50, 1),
             ExfatFile(longName, 51, 3 * cb), ExfatFile(u"big.iso", 60, 5ull << 30),
             ExfatFile(u"empty.txt", 0, 0)});
    img.SetUsedRun(5, 3, true);
    img.SetUsed(7, true);
    img.SetUsed(53, true);  // the long name's third cluster was taken again: fair
    PutSets(img, 5, 0,
            {ExfatFile(u"IMG_0001.JPG", 10, 2500), ExfatFile(u"keep.txt", 20, 10, false)});
    img.SetUsed(20, true);
    img.SetUsed(6, false);
    PutSets(img, 6, 0,
            {ExfatFile(u"live-looking.txt", 30, 100, false), ExfatFile(u"b.txt", 31, 100)});
    PutSets(img, 7, 0, {ExfatFile(u"live.txt", 40, 5, false)});
    img.SetUsed(40, true);
  }
};

TEST(ExfatFirstScan, ListsDeletedFilesAndFoldersUnderTheirPaths) {
  TreeVolume t;
  TempDir dir;
  const test::ExfatScan s = ScanImage(t.img, dir, {"--no-second-scan"});
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  EXPECT_EQ(s.Summary("drive"), "3 0 0");
  EXPECT_EQ(s.Summary("Photos"), "3 1 5");
  EXPECT_EQ(s.Summary("Photos/IMG_0001.JPG"), "2 2 2500 良好 10");
  EXPECT_FALSE(s.Has("Photos/keep.txt"));
  EXPECT_EQ(s.Summary("旧文件夹"), "4 1 6");
  // Inside a deleted folder every file is deleted, whatever its set says.
  EXPECT_EQ(s.Summary("旧文件夹/live-looking.txt"), "2 2 100 良好 30");
  EXPECT_EQ(s.Summary("旧文件夹/b.txt"), "2 2 100 良好 31");
  EXPECT_FALSE(s.Has("Empty"));
  EXPECT_EQ(s.Summary("照片 \xF0\x9F\x98\x80.txt"), "2 1 1 良好 50");
  EXPECT_EQ(s.Summary(std::string(200, 'x') + ".bin"), "2 1 6144 fair 51");
  EXPECT_EQ(s.Summary("big.iso"), "2 1 5368709120 fair 60");
  EXPECT_EQ(s.Summary("empty.txt"), "2 1 0 良好 0");
  EXPECT_EQ(s.At("big.iso")["sizeText"], "5368709120");
  // The scan speaks as the FAT scan does, naming its own file system.
  EXPECT_NE(s.cli.err.find(": 首次 exFAT 扫描正在进行..."), std::string::npos) << s.cli.err;
  EXPECT_NE(s.cli.err.find(": 的首次扫描完成."), std::string::npos);
  // The drive's records end with the sentinel, the table with the end entry.
  ASSERT_GE(s.records.size(), 2u);
  EXPECT_EQ(s.At("last D")["depth"], "1");
  EXPECT_EQ(s.records.back().at("name"), "scan2 d");
}

TEST(ExfatFirstScan, DeletedSetsTakenByChecksumOrConsistency) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<test::ExfatEntry>&);
    bool listed;
  };
  const Case cases[] = {
      {"intact", [](std::vector<test::ExfatEntry>&) {}, true},
      {"checksum off, entries consistent",
       [](std::vector<test::ExfatEntry>& s) { s[0][2] ^= 0xFF; }, true},
      {"checksum off, a name entry of another type",
       [](std::vector<test::ExfatEntry>& s) { s[2][0] = 0x40; }, false},
      {"checksum off, the name longer than its entries",
       [](std::vector<test::ExfatEntry>& s) { s[1][3] = 40; }, false},
      {"checksum off, no stream", [](std::vector<test::ExfatEntry>& s) { s[1][0] = 0x41; }, false},
      {"secondary count 1", [](std::vector<test::ExfatEntry>& s) { s[0][1] = 1; }, false},
  };
  for (const Case& c : cases) {
    ExfatImage img;
    auto set = ExfatSet(ExfatFile(u"report.doc", 10, 700));
    c.spoil(set);
    img.Put(ExfatImage::kRootCluster, ExfatImage::kFirstRootSlot, set);
    TempDir dir;
    const test::ExfatScan s = ScanImage(img, dir, {"--no-second-scan"});
    ASSERT_EQ(s.cli.exitCode, 0) << c.what << s.cli.err;
    EXPECT_EQ(s.Has("report.doc"), c.listed) << c.what;
  }
}

TEST(ExfatFirstScan, DeletedFoldersWalkedByChainOrFreeClusters) {
  // A deleted folder of three clusters whose chain still links them (12 -> 20 -> 15),
  // and one whose chain now leads into a used cluster: its free successors are read.
  ExfatImage img;
  const uint32_t cb = img.ClusterBytes();
  ExfatSetFields linked = Folder(u"linked", 12, 3, cb, true);
  linked.noFatChain = false;
  ExfatSetFields broken = Folder(u"broken", 30, 2, cb, true);
  broken.noFatChain = false;
  auto a = ExfatSet(linked), b = ExfatSet(broken);
  img.Put(ExfatImage::kRootCluster, 3, a);
  img.Put(ExfatImage::kRootCluster, 3 + a.size(), b);
  img.SetChain({12, 20, 15});
  img.Put(15, 0, ExfatSet(ExfatFile(u"third-cluster.txt", 40, 10)));
  img.SetFat(30, 33);
  img.SetUsed(33, true);
  img.Put(31, 0, ExfatSet(ExfatFile(u"next-free.txt", 41, 10)));
  // The clusters before are full of deleted entries: no end mark stops the walk.
  for (uint32_t c : {12u, 20u, 30u})
    for (uint32_t slot = 0; slot < cb / 32; ++slot) img.Cluster(c)[slot * 32] = 0x41;
  TempDir dir;
  const test::ExfatScan s = ScanImage(img, dir, {"--no-second-scan"});
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  EXPECT_EQ(s.Summary("linked/third-cluster.txt"), "2 2 10 良好 40");
  EXPECT_EQ(s.Summary("broken/next-free.txt"), "2 2 10 良好 41");
}

TEST(ExfatFirstScan, MalformedVolumesEndWithAResult) {
  struct Case {
    const char* what;
    void (*build)(ExfatImage&);
    int exitCode;
  };
  const Case cases[] = {
      {"root chain loops on itself",
       [](ExfatImage& i) { i.SetFat(ExfatImage::kRootCluster, ExfatImage::kRootCluster); }, 0},
      {"folder that holds itself",
       [](ExfatImage& i) {
         ExfatSetFields self =
             Folder(u"self", ExfatImage::kRootCluster, 1, i.ClusterBytes(), false);
         i.Put(ExfatImage::kRootCluster, 3, ExfatSet(self));
         i.Put(ExfatImage::kRootCluster, 6, ExfatSet(ExfatFile(u"f", 9, 1)));
       },
       0},
      {"folders that hold each other",
       [](ExfatImage& i) {
         i.Put(ExfatImage::kRootCluster, 3, ExfatSet(Folder(u"a", 8, 1, i.ClusterBytes(), false)));
         i.Put(8, 0, ExfatSet(Folder(u"b", 9, 1, i.ClusterBytes(), false)));
         i.Put(9, 0, ExfatSet(Folder(u"a", 8, 1, i.ClusterBytes(), false)));
         i.SetUsedRun(8, 2, true);
       },
       0},
      {"folder of 2^63 bytes",
       [](ExfatImage& i) {
         ExfatSetFields huge = Folder(u"huge", 8, 1, 1, true);
         huge.dataLength = 1ull << 63;
         i.Put(ExfatImage::kRootCluster, 3, ExfatSet(huge));
       },
       0},
      {"set cut by the end of the folder",
       [](ExfatImage& i) {
         auto set = ExfatSet(ExfatFile(u"a-name-of-forty-units-................", 9, 1));
         const size_t last = i.ClusterBytes() / 32 - 2;
         std::memcpy(i.Cluster(ExfatImage::kRootCluster) + last * 32, set[0].data(), 32);
         std::memcpy(i.Cluster(ExfatImage::kRootCluster) + (last + 1) * 32, set[1].data(), 32);
       },
       0},
      {"no allocation bitmap",
       [](ExfatImage& i) { i.Cluster(ExfatImage::kRootCluster)[32] = 0x01; }, 1},
      {"bitmap past the volume",
       [](ExfatImage& i) { std::memset(i.Cluster(ExfatImage::kRootCluster) + 32 + 20, 0xFF, 4); },
       1},
  };
  for (const Case& c : cases) {
    ExfatImage img;
    c.build(img);
    TempDir dir;
    const test::ExfatScan s = ScanImage(img, dir);
    EXPECT_EQ(s.cli.exitCode, c.exitCode) << c.what << "\n" << s.cli.err;
    if (c.exitCode == 1) EXPECT_NE(s.cli.err.find(": 无法访问"), std::string::npos) << c.what;
  }
}

TEST(ExfatSecondScan, FindsLostFoldersInFreeClusters) {
  ExfatImage img;
  const uint32_t cb = img.ClusterBytes();
  // A deleted folder the first scan reaches: its cluster is not listed again.
  img.Put(ExfatImage::kRootCluster, 3, ExfatSet(Folder(u"reached", 8, 1, cb, true)));
  img.Put(8, 0, ExfatSet(ExfatFile(u"in-reached.txt", 40, 10)));
  // A folder whose parent's entry is gone: only the second scan finds it, with a
  // subfolder of its own.
  img.Put(20, 0, ExfatSet(ExfatFile(u"lost.txt", 41, 10)));
  img.Put(20, 3, ExfatSet(Folder(u"sub", 21, 1, cb, false)));
  img.Put(21, 0, ExfatSet(ExfatFile(u"deeper.txt", 42, 10)));
  // A lost folder whose first set (a name of 255 units, 19 entries) runs past the
  // first 512 bytes by which each cluster is judged first.
  const std::u16string longest(255, u'n');
  img.Put(22, 0, ExfatSet(ExfatFile(longest, 43, 10)));
  // Free clusters that are no folders: noise, and an entry set that does not hold.
  for (uint32_t k = 0; k < cb; ++k) img.Cluster(25)[k] = static_cast<uint8_t>(k * 37 + 11);
  auto bad = ExfatSet(ExfatFile(u"bad", 43, 10));
  bad[0][2] ^= 1;
  bad[1][0] = 0x05;
  img.Put(26, 0, bad);
  TempDir dir;
  const test::ExfatScan s = ScanImage(img, dir);
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  EXPECT_EQ(s.Summary("reached/in-reached.txt"), "2 2 10 良好 40");
  EXPECT_EQ(s.Summary("20"), "4 1 20");
  EXPECT_EQ(s.Summary("20/lost.txt"), "2 2 10 良好 41");
  EXPECT_EQ(s.Summary("20/sub"), "4 2 21");
  EXPECT_EQ(s.Summary("20/sub/deeper.txt"), "2 3 10 良好 42");
  EXPECT_EQ(s.Summary("22/" + std::string(255, 'n')), "2 2 10 良好 43");
  for (const char* notFolder : {"8", "21", "25", "26"}) EXPECT_FALSE(s.Has(notFolder)) << notFolder;
  EXPECT_NE(s.cli.err.find(": 的所有扫描完成."), std::string::npos) << s.cli.err;

  const test::ExfatScan first = ScanImage(img, dir, {"--no-second-scan"});
  EXPECT_FALSE(first.Has("20/lost.txt"));
}

TEST(ExfatSecondScan, VolumeWithoutFreeClusters) {
  ExfatImage img(16);
  img.SetUsedRun(2, 16, true);
  TempDir dir;
  const test::ExfatScan s = ScanImage(img, dir);
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  EXPECT_EQ(s.records.back().at("name"), "scan2 dummy");
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

TEST(ExfatFirstScan, ClustersPastTheBitmapsLengthCountAsInUse) {
  ExfatImage img;  // 64 clusters; the bitmap says it covers the first 8 only
  const uint64_t one = 1;
  std::memcpy(img.Cluster(ExfatImage::kRootCluster) + 32 + 24, &one, 8);
  PutSets(img, ExfatImage::kRootCluster, ExfatImage::kFirstRootSlot,
          {ExfatFile(u"inside.txt", 6, 10), ExfatFile(u"past.txt", 20, 10)});
  TempDir dir;
  const test::ExfatScan s = ScanImage(img, dir, {"--no-second-scan"});
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  EXPECT_EQ(s.Summary("inside.txt"), "2 1 10 良好 6");
  EXPECT_EQ(s.Summary("past.txt"), "2 1 10 fair 20");
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

TEST(ExfatFirstScan, FoldersAreReadAsFarAsTheirEntriesGo) {
  // A root folder of one 32 KiB cluster, read in pieces: sets on the edges of its
  // pieces and far into it are found as when it is read whole.
  ExfatImage img(64, 9, 6);
  uint8_t* root = img.Cluster(ExfatImage::kRootCluster);
  test::ExfatEntry unused{};
  unused[0] = 0x01;
  img.Put(ExfatImage::kRootCluster, 3, std::vector<test::ExfatEntry>(900, unused));
  // A deleted set whose checksum holds, its name entry's type byte zero, cut by the
  // first piece's end: in the part read its zero looks like the folder's end mark.
  std::vector<test::ExfatEntry> zeroInside = ExfatSet(ExfatFile(u"zero-inside", 10, 10, false));
  zeroInside[0][1] = 3;  // one more secondary entry
  zeroInside[2][0] = 0;
  zeroInside.push_back(unused);
  zeroInside[3][0] = 0x7F;
  const uint16_t sum = EntrySetChecksum(zeroInside[0].data(), 4);
  zeroInside[0][2] = static_cast<uint8_t>(sum);
  zeroInside[0][3] = static_cast<uint8_t>(sum >> 8);
  for (test::ExfatEntry& e : zeroInside) e[0] &= 0x7F;
  img.Put(ExfatImage::kRootCluster, 4000 / 32, zeroInside);
  img.Put(ExfatImage::kRootCluster, 16352 / 32, ExfatSet(ExfatFile(u"straddles", 11, 10)));
  img.Put(ExfatImage::kRootCluster, 28000 / 32, ExfatSet(ExfatFile(u"late", 12, 10)));
  ASSERT_EQ(root[28000 + 3 * 32], 0x01);
  TempDir dir;
  const test::ExfatScan s = ScanImage(img, dir, {"--no-second-scan"});
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  EXPECT_EQ(s.Summary("zero-inside"), "2 1 10 良好 10") << s.cli.out;
  EXPECT_EQ(s.Summary("straddles"), "2 1 10 良好 11");
  EXPECT_EQ(s.Summary("late"), "2 1 10 良好 12");
}

}  // namespace
}  // namespace tvo
