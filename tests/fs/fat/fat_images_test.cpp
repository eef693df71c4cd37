// Both scans end to end on real images made by mkfs.fat and mtools, with files
// deleted by mdel and mdeltree (tests/data/make-fat-images.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "tests/fs/fat/fat_fixture.h"

namespace tvo::test {
namespace {

class FatImageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FatImageTest, FindsTheDeletedTreeWithNamesSizesAndConditions) {
  ScanHarness h;
  VolumeInfo v = RegisterImageVolume(h, GetParam());
  ASSERT_NE(v.driveLetter, '?');
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  const std::vector<std::string> first{
      "0 3 drive",
      "1 2 Long File Name Document.txt 3000 good",
      "1 2 ?HORT.DAT 700 good",
      "1 2 ?MPTY.TXT 0 good",
      "1 3 KEEP",
      "2 2 gone with the wind.doc 5000 good",
      "1 4 Photos",
      "2 4 Holiday 2024",
      "3 2 ?each.jpg 2500 good",
      "3 2 ?unset.jpg 4100 good",
      "2 2 ?at.png 900 good",
      "1 42 last D",
  };
  EXPECT_EQ(TableSummary(h), first);

  // Nothing lies in the free clusters but file data and the folders already listed.
  RunFatSecondScan(h);
  std::vector<std::string> both = first;
  both.push_back("1 4 xxx");
  both.push_back("1 42 scan2 d");
  EXPECT_EQ(TableSummary(h), both);
  EXPECT_FALSE(h.Scan().LostFolderFound());
  EXPECT_EQ(Volume(h).ReadErrors(), 0);

  // Without the option the deleted entries keep their short names, first
  // character restored from the long name.
  PrepareFatScan(h, v);
  h.options.longFileNames = 0;
  RunFatFirstScan(h);
  const std::vector<std::string> r = TableSummary(h);
  ASSERT_EQ(r.size(), first.size());
  EXPECT_EQ(r[1], "1 2 LONGFI~1.TXT 3000 good");
  EXPECT_EQ(r[5], "2 2 GONEWI~1.DOC 5000 good");
  EXPECT_EQ(r[6], "1 4 PHOTOS");
  EXPECT_EQ(r[7], "2 4 HOLIDA~1");
}

INSTANTIATE_TEST_SUITE_P(Types, FatImageTest,
                         ::testing::Values("fat-12.img", "fat-16.img", "fat-32.img"));

TEST(FatImage, OnlyTheSecondScanFindsTheFolderOfAnOverwrittenFolder) {
  ScanHarness h;
  VolumeInfo v = RegisterImageVolume(h, "fat-lost-folder.img");
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  // Outer is listed by the first scan only while it is walked: its cluster holds
  // text now, so nothing is found inside and it is purged.
  EXPECT_EQ(TableSummary(h), (std::vector<std::string>{"0 42 drive", "1 42 last D"}));
  RunFatSecondScan(h);
  const std::vector<std::string> r = TableSummary(h, 2);
  ASSERT_EQ(r.size(), 5u);
  const FoundEntry inner = h.Entries().GetAt(2);
  EXPECT_EQ(r[0], "1 4 " + std::to_string(inner.startCluster));
  EXPECT_EQ(r[1], "2 2 ?lpha.bin 3000 good");
  EXPECT_EQ(r[2], "2 2 ?eta.bin 1500 good");
  EXPECT_EQ(r[3], "1 4 xxx");
  EXPECT_EQ(r[4], "1 42 scan2 d");
  EXPECT_TRUE(h.Scan().LostFolderFound());
}

}  // namespace
}  // namespace tvo::test
