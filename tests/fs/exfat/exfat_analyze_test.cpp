// The analysis of exFAT boot regions: the name, the boot checksum, the geometry,
// and the fields that `trovanto-cli analyze` prints of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/exfat/exfat_analyze.h"
#include "fs/exfat/exfat_boot_layout.h"
#include "fs/exfat/exfat_engine.h"
#include "fs/exfat/exfat_geometry.h"
#include "os/drives.h"
#include "tests/fs/exfat/spoiled_source.h"
#include "tests/support/exfat_image.h"

namespace tvo {
namespace {

using test::ExfatImage;

AnalyzeResult Analyze(const ExfatImage& img, VolumeInfo* v) {
  v->osFsName = "exfat";
  return ExfatFileSystem().AnalyzeBytes(*v, img.bytes);
}

// "name=value" of every field the analysis prints, in its order.
std::vector<std::string> Printed(const VolumeInfo& v) {
  std::vector<std::string> out;
  for (const GeometryField& f : ExfatFileSystem().GeometryFields(v))
    out.push_back(std::string(f.name) + "=" + f.value);
  return out;
}

TEST(ExfatAnalyze, GeometryOfAValidBootRegion) {
  ExfatImage img(64, 9, 3);
  VolumeInfo v;
  ASSERT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(v.fsName, "exFAT");
  EXPECT_EQ(v.engine, &ExfatFileSystem());
  EXPECT_EQ(v.bytesPerSector, 512);
  EXPECT_EQ(v.sectorsPerCluster, 8);
  EXPECT_EQ(v.bytesPerCluster, 4096u);
  EXPECT_EQ(v.volumeId, 0x1234ABCDu);
  EXPECT_EQ(v.sectorCount, 25u + 64 * 8);
  EXPECT_EQ(v.clusterCount, 64u);
  const ExfatGeometry* g = ExfatGeometryOf(v);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->laidOut);
  EXPECT_EQ(g->bytesPerSectorShift, 9);
  EXPECT_EQ(g->sectorsPerClusterShift, 3);
  EXPECT_EQ(g->fatOffset, 24u);
  EXPECT_EQ(g->fatLength, 1u);
  EXPECT_EQ(g->clusterHeapOffset, 25u);
  EXPECT_EQ(g->clusterCount, 64u);
  EXPECT_EQ(g->ClusterLimit(), 66u);
  EXPECT_EQ(g->rootCluster, ExfatImage::kRootCluster);
  EXPECT_EQ(g->volumeLength, 25u + 64 * 8);
  EXPECT_EQ(g->fatCount, 1);
  EXPECT_EQ(g->revision, 0x0100);
  EXPECT_EQ(g->ActiveFatSector(), 24u);
}

TEST(ExfatAnalyze, PrintedFieldsKeepTheirNamesOrderAndValues) {
  ExfatImage img(64, 9, 3);
  VolumeInfo v;
  ASSERT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed);
  const std::string checksum = std::to_string(ExfatBootChecksum(img.bytes.data(), 512));
  const std::vector<std::string> analysed = {
      "oemName=EXFAT   ",
      "biosDriveNumber=128",
      "volumeId=305441741",
      "bytesPerSector=512",
      "sectorsPerCluster=8",
      "fatCount=1",
      "totalSectors=537",
      "sectorsPerFat=1",
      "rootCluster=4",
      "activeFat=0",
      "fatMirrored=false",
      "activeFatSector=24",
      "firstFatSector=24",
      "firstDataSector=25",
      "bytesPerCluster=4096",
      "clusterLimit=66",
      "entryMask=4294967295",
      "badClusterMark=4294967287",
      "minCluster=2",
      "maxCluster=65",
      "endOfChainMin=4294967288",
      "exfatBytesPerSectorShift=9",
      "exfatSectorsPerClusterShift=3",
      "exfatVolumeFlags=0",
      "exfatRevision=256",
      "exfatFatOffset=24",
      "exfatFatLength=1",
      "exfatClusterHeapOffset=25",
      "exfatClusterCount=64",
      "exfatVolumeLength=537",
      "exfatBootChecksum=" + checksum,
  };
  EXPECT_EQ(Printed(v), analysed);

  // A region whose checksum fails, in both copies: the fields read from the boot
  // sector and the sum, nothing that the analysis computes from them.
  img.bytes[5 * 512 + 100] ^= 1;
  img.bytes[17 * 512 + 100] ^= 1;
  VolumeInfo refused;
  refused.bytesPerSector = 512;  // what the device reports
  ASSERT_EQ(Analyze(img, &refused), AnalyzeResult::kUnsupported);
  std::vector<std::string> expected = analysed;
  for (std::string& f : expected) {
    const std::string name = f.substr(0, f.find('='));
    for (const char* computed :
         {"sectorsPerCluster", "totalSectors", "sectorsPerFat", "activeFatSector", "firstFatSector",
          "firstDataSector", "bytesPerCluster", "clusterLimit", "entryMask", "badClusterMark",
          "minCluster", "maxCluster", "endOfChainMin"})
      if (name == computed) f = name + "=0";
    if (name == "exfatBootChecksum")
      f = name + "=" + std::to_string(ExfatBootChecksum(img.bytes.data(), 512));
  }
  EXPECT_EQ(Printed(refused), expected);

  // Not exFAT at all: every field 0 or empty.
  img.bytes[3] = 'X';
  VolumeInfo other;
  ASSERT_EQ(Analyze(img, &other), AnalyzeResult::kUnsupported);
  EXPECT_EQ(ExfatGeometryOf(other), nullptr);
  EXPECT_EQ(Printed(other).front(), "oemName=");
  EXPECT_EQ(Printed(other).back(), "exfatBootChecksum=0");
}

TEST(ExfatAnalyze, LargeClustersAndSectors) {
  // 4 KiB sectors, 32 MiB clusters: more sectors per cluster than the FAT field
  // holds. Only the boot region is needed, so the volume is claimed, not built.
  ExfatImage img(64, 12, 0);
  img.SetBoot8(exfatboot::kSectorsPerClusterShift, 13);
  img.SetBoot32(exfatboot::kVolumeLength, 25 + (64u << 13));
  VolumeInfo v;
  ASSERT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(v.bytesPerSector, 4096);
  EXPECT_EQ(v.bytesPerCluster, 32u << 20);
  EXPECT_EQ(v.sectorsPerCluster, 0);  // 8192 does not fit: the shift counts
}

TEST(ExfatAnalyze, ChecksumCoversTheRegionButNotTheChangingFields) {
  // A byte of a sector changed after the sum (an extended boot sector, one word of
  // the checksum sector): the backup region stands in while it holds.
  for (size_t changed : {size_t{5 * 512 + 100}, size_t{11 * 512 + 508}}) {
    ExfatImage img;
    img.bytes[changed] ^= 1;
    VolumeInfo v;
    EXPECT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed) << changed;
    img.bytes[12 * 512 + changed] ^= 1;
    VolumeInfo both;
    EXPECT_EQ(Analyze(img, &both), AnalyzeResult::kUnsupported) << changed;
    EXPECT_EQ(both.fsName, "exFAT");
    EXPECT_EQ(both.engine, nullptr);
  }
  {
    ExfatImage img;
    img.bytes[exfatboot::kVolumeFlags] = 0x02;  // dirty: not summed
    img.bytes[exfatboot::kPercentInUse] = 42;
    VolumeInfo v;
    EXPECT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed);
    EXPECT_EQ(ExfatGeometryOf(v)->volumeFlags, 2);
  }
}

TEST(ExfatAnalyze, GeometryThatNoVolumeHasIsRefused) {
  struct Case {
    const char* what;
    std::function<void(ExfatImage&)> change;
  };
  const Case cases[] = {
      {"sector shift 8", [](ExfatImage& i) { i.SetBoot8(exfatboot::kBytesPerSectorShift, 8); }},
      {"sector shift 13", [](ExfatImage& i) { i.SetBoot8(exfatboot::kBytesPerSectorShift, 13); }},
      {"cluster above 32 MiB",
       [](ExfatImage& i) { i.SetBoot8(exfatboot::kSectorsPerClusterShift, 17); }},
      {"three tables", [](ExfatImage& i) { i.SetBoot8(exfatboot::kNumberOfFats, 3); }},
      {"no clusters", [](ExfatImage& i) { i.SetBoot32(exfatboot::kClusterCount, 0); }},
      {"heap past the volume", [](ExfatImage& i) { i.SetBoot32(exfatboot::kClusterCount, 65); }},
      {"root cluster 1", [](ExfatImage& i) { i.SetBoot32(exfatboot::kFirstClusterOfRoot, 1); }},
      {"root past the heap",
       [](ExfatImage& i) { i.SetBoot32(exfatboot::kFirstClusterOfRoot, 66); }},
      {"table over the heap", [](ExfatImage& i) { i.SetBoot32(exfatboot::kFatLength, 2); }},
      {"table too short", [](ExfatImage& i) { i.SetBoot32(exfatboot::kFatLength, 0); }},
  };
  for (const Case& c : cases) {
    ExfatImage img(64, 9, 1);
    c.change(img);
    VolumeInfo v;
    EXPECT_EQ(Analyze(img, &v), AnalyzeResult::kUnsupported) << c.what;
    EXPECT_EQ(v.fsName, "exFAT") << c.what;
    ASSERT_NE(ExfatGeometryOf(v), nullptr) << c.what;
    EXPECT_FALSE(ExfatGeometryOf(v)->laidOut) << c.what;
    EXPECT_EQ(v.bytesPerCluster, 0u) << c.what;
  }
}

TEST(ExfatAnalyze, NameDecidesAndShortRegionsAreRefused) {
  const Engine& exfat = ExfatFileSystem();
  ExfatImage img;
  VolumeInfo v;
  // The boot sector alone: the checksum sector is missing.
  EXPECT_EQ(exfat.AnalyzeBytes(v, std::span(img.bytes.data(), 512)), AnalyzeResult::kUnsupported);
  EXPECT_EQ(v.fsName, "exFAT");
  // Named exFAT by the boot sector whatever the system reported.
  VolumeInfo fat;
  fat.osFsName = "FAT";
  EXPECT_TRUE(exfat.Recognises(fat, img.bytes));
  EXPECT_EQ(exfat.AnalyzeBytes(fat, img.bytes), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(fat.fsName, "exFAT");
  // Reported exfat, but the boot sector says otherwise.
  img.bytes[3] = 'X';
  VolumeInfo other;
  other.osFsName = "exfat";
  EXPECT_TRUE(exfat.Recognises(other, img.bytes));
  EXPECT_EQ(exfat.AnalyzeBytes(other, img.bytes), AnalyzeResult::kUnsupported);
  EXPECT_EQ(other.fsName, "unknown");
  VolumeInfo neither;
  EXPECT_FALSE(exfat.Recognises(neither, img.bytes));
}

TEST(ExfatAnalyze, AnalysisReadsTheWholeRegionThroughTheSource) {
  for (uint8_t shift : {9, 12}) {
    ExfatImage img(64, shift, 0);
    DriveRegistry drives;
    VolumeInfo v;
    v.driveLetter = img.Register(drives);
    int err = 0;
    const std::unique_ptr<SectorSource> source = drives.OpenDrive(v.driveLetter, &err);
    ASSERT_NE(source, nullptr);
    // Only the first sector as the device gives it: the rest is read by the analysis.
    std::vector<uint8_t> sector0(source->SectorSize());
    ASSERT_TRUE(source->ReadAt(0, sector0.data(), sector0.size()));
    EXPECT_EQ(ExfatFileSystem().Analyze(v, *source, sector0), AnalyzeResult::kAnalyzed)
        << int(shift);
    EXPECT_EQ(v.bytesPerSector, 1u << shift);
    // The disk is still the one analysed while its length stays the same.
    EXPECT_TRUE(ExfatFileSystem().StillSameVolume(v, sector0));
    img.SetBoot32(exfatboot::kVolumeLength, 12345);
    EXPECT_FALSE(ExfatFileSystem().StillSameVolume(v, img.bytes));
  }
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

TEST(ExfatAnalyze, BackupRegionStandsInForWhatCannotBeReadOrDoesNotHold) {
  // Sectors of 2^shift bytes; bad: sectors that cannot be read; changed: sectors
  // whose bytes changed after the sum.
  struct Case {
    const char* what;
    uint8_t shift;
    std::vector<uint64_t> bad, changed;
    AnalyzeResult result;
    const char* fsName;
  };
  const Case cases[] = {
      {"boot sector unreadable", 9, {0}, {}, AnalyzeResult::kAnalyzed, "exFAT"},
      {"boot sector unreadable, 4 KiB sectors", 12, {0}, {}, AnalyzeResult::kAnalyzed, "exFAT"},
      {"an extended boot sector unreadable", 9, {5}, {}, AnalyzeResult::kAnalyzed, "exFAT"},
      {"the main region changed", 9, {}, {3}, AnalyzeResult::kAnalyzed, "exFAT"},
      {"each copy lacks another sector", 9, {3, 12 + 7}, {}, AnalyzeResult::kAnalyzed, "exFAT"},
      {"main changed, backup lacks a sector", 9, {12 + 2}, {3}, AnalyzeResult::kAnalyzed, "exFAT"},
      {"both copies lack the same sector",
       9,
       {3, 12 + 3},
       {},
       AnalyzeResult::kUnsupported,
       "exFAT"},
      {"both copies changed", 9, {}, {3, 12 + 3}, AnalyzeResult::kUnsupported, "exFAT"},
      {"main unreadable, backup changed elsewhere",
       9,
       {0},
       {12 + 4},
       AnalyzeResult::kAnalyzed,
       "exFAT"},
      {"main unreadable, backup changed there", 9, {0}, {12}, AnalyzeResult::kUnsupported, "exFAT"},
      {"both boot sectors unreadable", 9, {0, 12}, {}, AnalyzeResult::kUnsupported, "unknown"},
  };
  for (const Case& c : cases) {
    ExfatImage img(64, c.shift, 0);
    const uint32_t sector = img.SectorBytes();
    for (uint64_t s : c.changed) img.bytes[s * sector + 100] ^= 1;
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    for (uint64_t s : c.bad) bad.push_back({s * sector, sector});
    test::SpoiledSource source(img.bytes, bad);
    VolumeInfo v;
    v.osFsName = "exfat";
    EXPECT_EQ(ExfatFileSystem().Analyze(v, source, {}), c.result) << c.what;
    EXPECT_EQ(v.fsName, c.fsName) << c.what;
    if (c.result == AnalyzeResult::kAnalyzed) {
      EXPECT_EQ(v.bytesPerSector, sector) << c.what;
      EXPECT_EQ(v.clusterCount, 64u) << c.what;
      EXPECT_EQ(v.engine, &ExfatFileSystem()) << c.what;
    }
    // Where the first sector cannot be read, the copy that the table of engines asks
    // for is the region that its analysis takes alike.
    if (c.bad.empty() || c.bad[0] != 0) continue;
    const std::vector<uint8_t> copy = ExfatFileSystem().BackupBootArea(source);
    VolumeInfo fromCopy;
    if (c.fsName == std::string("unknown")) {
      EXPECT_TRUE(copy.empty()) << c.what;
      continue;
    }
    ASSERT_TRUE(ExfatFileSystem().Recognises(fromCopy, copy)) << c.what;
    EXPECT_EQ(ExfatFileSystem().AnalyzeBytes(fromCopy, copy), c.result) << c.what;
  }
}

TEST(ExfatAnalyze, NoBackupOfAnotherFileSystem) {
  // A readable first sector of another file system keeps the exFAT backup that an
  // earlier format left from standing in; nor does a volume without a backup give
  // a copy.
  ExfatImage img;
  img.bytes[3] = 'M';
  test::SpoiledSource source(img.bytes, {});
  VolumeInfo v;
  v.osFsName = "exfat";
  EXPECT_EQ(ExfatFileSystem().Analyze(v, source, {}), AnalyzeResult::kUnsupported);
  EXPECT_EQ(v.fsName, "unknown");
  std::vector<uint8_t> zeros(64 * 1024, 0);
  test::SpoiledSource blank(zeros, {{0, 512}});
  EXPECT_TRUE(ExfatFileSystem().BackupBootArea(blank).empty());
}

}  // namespace
}  // namespace tvo
