// The analysis of exFAT boot regions: the name, the boot checksum and the geometry.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "os/drives.h"
#include "tests/support/exfat_image.h"
#include "fs/registry.h"
#include "volume/drive_table.h"
#include "fs/exfat/exfat_analyze.h"
#include "fs/exfat/exfat_boot_layout.h"

namespace tvo {
namespace {

using test::ExfatImage;

AnalyzeResult Analyze(const ExfatImage& img, VolumeInfo* v) {
  v->osFsName = "exfat";
  return AnalyzeBootSector(*v, img.bytes.data(), static_cast<uint32_t>(img.bytes.size()));
}

TEST(ExfatAnalyze, GeometryOfAValidBootRegion) {
  ExfatImage img(64, 9, 3);
  VolumeInfo v;
  ASSERT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(v.fsName, "exFAT");
  EXPECT_EQ(v.exfatBytesPerSectorShift, 9);
  EXPECT_EQ(v.exfatSectorsPerClusterShift, 3);
  EXPECT_EQ(v.bytesPerSector, 512);
  EXPECT_EQ(v.sectorsPerCluster, 8);
  EXPECT_EQ(v.bytesPerCluster, 4096u);
  EXPECT_EQ(v.exfatFatOffset, 24u);
  EXPECT_EQ(v.exfatFatLength, 1u);
  EXPECT_EQ(v.exfatClusterHeapOffset, 25u);
  EXPECT_EQ(v.firstDataSector, 25u);
  EXPECT_EQ(v.exfatClusterCount, 64u);
  EXPECT_EQ(v.clusterLimit, 66u);
  EXPECT_EQ(v.maxCluster, 65u);
  EXPECT_EQ(v.rootCluster, ExfatImage::kRootCluster);
  EXPECT_EQ(v.volumeId, 0x1234ABCDu);
  EXPECT_EQ(v.exfatVolumeLength, 25u + 64 * 8);
  EXPECT_EQ(v.fatCount, 1);
  EXPECT_EQ(v.exfatRevision, 0x0100);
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
  {
    ExfatImage img;
    img.bytes[5 * 512 + 100] ^= 1;  // an extended boot sector changed after the sum
    VolumeInfo v;
    EXPECT_EQ(Analyze(img, &v), AnalyzeResult::kUnsupported);
    EXPECT_EQ(v.fsName, "exFAT");
  }
  {
    ExfatImage img;
    img.bytes[11 * 512 + 508] ^= 1;  // one word of the checksum sector differs
    VolumeInfo v;
    EXPECT_EQ(Analyze(img, &v), AnalyzeResult::kUnsupported);
  }
  {
    ExfatImage img;
    img.bytes[exfatboot::kVolumeFlags] = 0x02;  // dirty: not summed
    img.bytes[exfatboot::kPercentInUse] = 42;
    VolumeInfo v;
    EXPECT_EQ(Analyze(img, &v), AnalyzeResult::kAnalyzed);
    EXPECT_EQ(v.exfatVolumeFlags, 2);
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
  }
}

TEST(ExfatAnalyze, NameDecidesAndShortRegionsAreRefused) {
  ExfatImage img;
  VolumeInfo v;
  // The boot sector alone: the checksum sector is missing.
  EXPECT_EQ(AnalyzeBootSector(v, img.bytes.data(), 512), AnalyzeResult::kUnsupported);
  EXPECT_EQ(v.fsName, "exFAT");
  // Named exFAT by the boot sector whatever the system reported.
  VolumeInfo fat;
  fat.osFsName = "FAT";
  EXPECT_EQ(AnalyzeBootSector(fat, img.bytes.data(), static_cast<uint32_t>(img.bytes.size())),
            AnalyzeResult::kAnalyzed);
  EXPECT_EQ(fat.fsName, "exFAT");
  // Reported exfat, but the boot sector says otherwise.
  img.bytes[3] = 'X';
  VolumeInfo other;
  EXPECT_EQ(Analyze(img, &other), AnalyzeResult::kUnsupported);
  EXPECT_EQ(other.fsName, "unknown");
}

TEST(ExfatAnalyze, AnalyzeVolumeReadsTheWholeRegion) {
  for (uint8_t shift : {9, 12}) {
    ExfatImage img(64, shift, 0);
    DriveRegistry drives;
    VolumeInfo v;
    v.driveLetter = img.Register(drives);
    v.osFsName = "exfat";
    EXPECT_EQ(AnalyzeVolume(drives, v), AnalyzeResult::kAnalyzed) << int(shift);
    EXPECT_EQ(v.fsName, "exFAT");
    EXPECT_EQ(v.bytesPerSector, 1u << shift);
  }
}

}  // namespace
}  // namespace tvo
