/*
 * Checks how a boot sector is turned into a VolumeInfo, first on sectors built in memory and then
 * through registered drives. BootCases() lists small changes to four valid sectors, and one test
 * runs AnalyzeBootSector on each of them and compares the result, the file-system name and chosen
 * geometry fields. The fixture tests go through AnalyzeVolume, which finds the drive by
 * v.driveLetter in a DriveRegistry, so the drive must be registered and the letter set before the
 * call. In both paths osFsName must be filled in first, because it selects the kind of analysis.
 * The image test lets ProbeDrive supply both values and then compares real volumes with a table.
 */
#include "fs/registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/fat/fat_geometry.h"
#include "fs/ntfs/ntfs_geometry.h"
#include "os/drives.h"
#include "tests/support/images.h"
#include "volume/drive_table.h"

namespace tvo {
namespace {

// The NTFS analysis's own fields.
uint64_t NtfsTotal(const VolumeInfo& v) { return ntfs::NtfsGeometryOf(v).totalSectors; }
uint64_t MftStart(const VolumeInfo& v) { return ntfs::NtfsGeometryOf(v).mftStartCluster; }
uint32_t MftRecordSize(const VolumeInfo& v) { return ntfs::NtfsGeometryOf(v).mftRecordSize; }

// A boot sector built field by field (little-endian).
class BootSector {
 public:
  // The buffer starts as zeros, so a field that no setter touches reads as 0.
  explicit BootSector(size_t size = 512) : b_(size, 0) {}
  BootSector& U8(size_t off, uint8_t v) { return Put(off, v, 1); }
  BootSector& U16(size_t off, uint16_t v) { return Put(off, v, 2); }
  BootSector& U32(size_t off, uint32_t v) { return Put(off, v, 4); }
  BootSector& U64(size_t off, uint64_t v) { return Put(off, v, 8); }
  // Copies the characters without a terminating NUL, so labels are passed padded to their full
  // field width. The offset plus the length must stay within the buffer.
  BootSector& Text(size_t off, const std::string& s) {
    std::memcpy(&b_[off], s.data(), s.size());
    return *this;
  }
  // Points into this object's own buffer, so it is valid only while the BootSector lives.
  const uint8_t* data() const { return b_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(b_.size()); }
  std::vector<uint8_t> bytes() const { return b_; }

 private:
  // Stores the lowest byte first: U16(11, 512) puts 0x00 at 11 and 0x02 at 12. Returning the
  // object lets a case chain further setters onto a ready-made sector and overwrite single fields.
  BootSector& Put(size_t off, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b_[off + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  std::vector<uint8_t> b_;
};

// 16 MiB FAT16: 4 sectors per cluster, 4 reserved, 2 tables of 32 sectors, 512 root
// entries: root folder at 68 (32 sectors), data at 100, 8167 clusters.
BootSector Fat16Sector() {
  // The root folder follows the tables at 4 + 2 * 32 = 68. Its 512 entries of 32 bytes fill 32
  // sectors, so data starts at 100 and (32768 - 100) / 4 = 8167 clusters remain.
  BootSector s;
  s.Text(3, "mkfs.fat").U16(11, 512).U8(13, 4).U16(14, 4).U8(16, 2).U16(17, 512);
  s.U16(19, 32768).U8(21, 0xF8).U16(22, 32).U16(24, 32).U16(26, 2).U32(28, 0);
  s.U8(36, 0x80).U8(38, 0x29).U32(39, 0x16161616).Text(43, "TVOFAT16   ").Text(54, "FAT16   ");
  return s;
}

// A 1.44 MB floppy without a type label: data at 33, 2847 clusters.
BootSector FloppySector(uint16_t totalSectors = 2880) {
  // One reserved sector and 2 * 9 table sectors put the root folder at 19; 224 entries of 32 bytes
  // take 14 sectors, which gives 33. The blank text at 54 leaves the type to be decided from the
  // drive and the cluster count.
  BootSector s;
  s.Text(3, "MSDOS5.0").U16(11, 512).U8(13, 1).U16(14, 1).U8(16, 2).U16(17, 224);
  s.U16(19, totalSectors).U8(21, 0xF0).U16(22, 9).U16(24, 18).U16(26, 2);
  s.Text(54, "        ");
  return s;
}

// 34 MiB FAT32, 512-byte clusters: 32 reserved, 2 tables of 536 sectors, data at
// 1104, 68528 clusters.
BootSector Fat32Sector() {
  // The data start is 32 + 2 * 536 = 1104, and with one sector per cluster the count is 69632 -
  // 1104 = 68528. The 16-bit total at 19 and table size at 22 stay 0; the 32-bit fields at 32 and
  // 36 carry the values.
  BootSector s;
  s.Text(3, "mkfs.fat").U16(11, 512).U8(13, 1).U16(14, 32).U8(16, 2).U8(21, 0xF8);
  s.U16(24, 32).U16(26, 8).U32(32, 69632).U32(36, 536).U32(44, 2).U16(48, 1).U16(50, 6);
  s.U8(64, 0x80).U8(66, 0x29).U32(67, 0x32323232).Text(71, "TVOFAT32   ").Text(82, "FAT32   ");
  return s;
}

// 8 MiB NTFS, 4096-byte clusters, records of 2^10 bytes.
BootSector NtfsSector() {
  // Byte 64 is signed: 0xF6 is -10, which means records of 2^10 bytes and not a number of
  // clusters.
  BootSector s;
  s.Text(3, "NTFS    ").U16(11, 512).U8(13, 8).U64(40, 16383).U64(48, 4).U8(64, 0xF6);
  return s;
}

// The special cluster values all follow from the entry mask. For 0xFFFF the bad mark is 0xFFF7,
// chains end from 0xFFF8 on, and the highest usable cluster is 0xFFEF.
void ExpectFatConstants(const VolumeInfo& v, uint32_t mask) {
  EXPECT_EQ(FatGeometryOf(v).entryMask, mask);
  EXPECT_EQ(FatGeometryOf(v).badClusterMark, mask - 8);
  EXPECT_EQ(FatGeometryOf(v).minCluster, 2u);
  EXPECT_EQ(FatGeometryOf(v).maxCluster, mask - 16);
  EXPECT_EQ(FatGeometryOf(v).endOfChainMin, mask - 7);
}

// One sector with its expected outcome. The fields with defaults come last, so most cases can
// leave out the drive letter and type; a null check means that only the result and the name are
// compared.
struct BootCase {
  std::string name;
  BootSector sector;
  const char* osFsName;
  int result;
  const char* fsName;  // expected fsName afterwards
  std::function<void(const VolumeInfo&)> check = nullptr;
  char letter = 'C';
  int driveType = kDriveFixed;
};

// Members are given in the order of BootCase. Each sector is a valid one with few fields changed,
// so that a different result can be traced to those fields.
std::vector<BootCase> BootCases() {
  std::vector<BootCase> c;
  c.push_back({"fat16 label", Fat16Sector(), "FAT", 1, "FAT16", [](const VolumeInfo& v) {
                 EXPECT_STREQ(FatGeometryOf(v).oemName, "mkfs.fat");
                 EXPECT_STREQ(v.volumeLabel, "TVOFAT16   ");
                 EXPECT_STREQ(FatGeometryOf(v).fsTypeLabel, "FAT16   ");
                 EXPECT_EQ(v.volumeId, 0x16161616u);
                 EXPECT_EQ(FatGeometryOf(v).biosDriveNumber, 0x80);
                 EXPECT_EQ(FatGeometryOf(v).extBootSignature, 0x29);
                 EXPECT_EQ(FatGeometryOf(v).totalSectors, 32768u);
                 EXPECT_EQ(FatGeometryOf(v).sectorsPerFat, 32u);
                 EXPECT_EQ(FatGeometryOf(v).activeFat, 0);
                 EXPECT_TRUE(FatGeometryOf(v).fatMirrored);
                 EXPECT_EQ(FatGeometryOf(v).activeFatSector, 4u);
                 EXPECT_EQ(FatGeometryOf(v).rootDirSector, 68u);
                 EXPECT_EQ(FatGeometryOf(v).rootDirSectors, 32u);
                 EXPECT_EQ(FatGeometryOf(v).firstDataSector, 100u);
                 EXPECT_EQ(v.bytesPerCluster, 2048u);
                 EXPECT_EQ(FatGeometryOf(v).clusterLimit, 8169u);  // ceil(32668 / 4) + 2
                 EXPECT_EQ(v.sectorCount, 32768u);
                 EXPECT_EQ(v.clusterCount, 8167u);
                 ExpectFatConstants(v, 0xFFFF);
               }});
  // The label alone makes this FAT12: the geometry is unchanged and its 8167 clusters are far more
  // than the label-less rule below would accept.
  c.push_back({"fat12 label", Fat16Sector().Text(54, "FAT12   "), "FAT", 1, "FAT12",
               [](const VolumeInfo& v) { ExpectFatConstants(v, 0xFFF); }});
  // 65536 is one more than the 16-bit field can hold, so a correct total proves that the 32-bit
  // field was read.
  c.push_back({"16-bit count 0 takes offset 32", Fat16Sector().U16(19, 0).U32(32, 65536), "FAT", 1,
               "FAT16", [](const VolumeInfo& v) {
                 EXPECT_EQ(FatGeometryOf(v).totalSectors, 65536u);
                 EXPECT_EQ(FatGeometryOf(v).clusterLimit, 16361u);  // ceil(65436 / 4) + 2
               }});
  // Larger sectors shrink the root folder to 512 * 32 / 4096 = 4 sectors, so data starts at 68 + 4
  // = 72, while a cluster grows to 4 * 4096 bytes.
  c.push_back({"4096-byte sectors", Fat16Sector().U16(11, 4096), "FAT", 1, "FAT16",
               [](const VolumeInfo& v) {
                 EXPECT_EQ(FatGeometryOf(v).rootDirSectors, 4u);
                 EXPECT_EQ(FatGeometryOf(v).firstDataSector, 72u);
                 EXPECT_EQ(v.bytesPerCluster, 16384u);
               }});
  // The type of a label-less FAT comes from the drive: only a removable A: or B: with
  // fewer than 4088 clusters is FAT12.
  c.push_back({"removable A: no label", FloppySector(), "FAT", 1, "FAT12",
               [](const VolumeInfo& v) {
                 EXPECT_EQ(FatGeometryOf(v).clusterLimit, 2849u);
                 ExpectFatConstants(v, 0xFFF);
               },
               'A', kDriveRemovable});
  // The limit compared is clusterLimit, which includes the two reserved cluster numbers: 4085 data
  // sectors give 4087, the last value taken as FAT12.
  c.push_back({"removable B: 4087", FloppySector(33 + 4085), "FAT", 1, "FAT12",
               [](const VolumeInfo& v) { EXPECT_EQ(FatGeometryOf(v).clusterLimit, 4087u); }, 'B',
               kDriveRemovable});
  // One sector more reaches 4088 and the type stays undecided: the result is 0 and the name
  // remains the system's "FAT", although clusterLimit has already been filled in.
  c.push_back({"removable A: 4088", FloppySector(33 + 4086), "FAT", 0, "FAT",
               [](const VolumeInfo& v) { EXPECT_EQ(FatGeometryOf(v).clusterLimit, 4088u); }, 'A',
               kDriveRemovable});
  // The same floppy sector on a fixed drive gets no type, so the entry mask, which depends on the
  // type, stays 0.
  c.push_back({"fixed A: no label", FloppySector(), "FAT", 0, "FAT",
               [](const VolumeInfo& v) { EXPECT_EQ(FatGeometryOf(v).entryMask, 0u); }, 'A',
               kDriveFixed});
  // The letter matters as well as the drive type: removable alone is not enough. The nullptr is
  // there only to reach the two fields after it.
  c.push_back(
      {"removable C: no label", FloppySector(), "FAT", 0, "FAT", nullptr, 'C', kDriveRemovable});

  c.push_back({"fat32", Fat32Sector(), "FAT32", 1, "FAT32", [](const VolumeInfo& v) {
                 EXPECT_EQ(FatGeometryOf(v).totalSectors, 69632u);
                 EXPECT_EQ(FatGeometryOf(v).sectorsPerFat, 536u);
                 EXPECT_EQ(FatGeometryOf(v).rootCluster, 2u);
                 EXPECT_EQ(FatGeometryOf(v).fsInfoSector, 1);
                 EXPECT_EQ(FatGeometryOf(v).backupBootSector, 6);
                 EXPECT_EQ(v.volumeId, 0x32323232u);
                 EXPECT_STREQ(v.volumeLabel, "TVOFAT32   ");
                 EXPECT_TRUE(FatGeometryOf(v).fatMirrored);
                 EXPECT_EQ(FatGeometryOf(v).firstFatSector, 32u);
                 EXPECT_EQ(FatGeometryOf(v).activeFatSector, 32u);
                 EXPECT_EQ(FatGeometryOf(v).firstDataSector, 1104u);
                 EXPECT_EQ(FatGeometryOf(v).rootDirSector, 1104u);
                 EXPECT_EQ(FatGeometryOf(v).clusterLimit, 68530u);
                 ExpectFatConstants(v, 0x0FFFFFFF);
               }});
  // Bit 7 of the flags turns mirroring off and the low bits name table 1, which begins one table
  // length after the first. Root cluster 5 lies 5 - 2 = 3 clusters into the data area.
  c.push_back({"fat32 extFlags 0x0081", Fat32Sector().U16(40, 0x0081).U32(44, 5), "FAT32", 1,
               "FAT32", [](const VolumeInfo& v) {
                 EXPECT_EQ(FatGeometryOf(v).activeFat, 1);
                 EXPECT_FALSE(FatGeometryOf(v).fatMirrored);
                 EXPECT_EQ(FatGeometryOf(v).activeFatSector, 32u + 536u);
                 EXPECT_EQ(FatGeometryOf(v).rootDirSector, 1104u + 3u);
               }});
  // A label that is not the FAT32 one changes only the name; the volume is still accepted and its
  // geometry computed.
  c.push_back({"fat32 other type label", Fat32Sector().Text(82, "FAT16   "), "FAT32", 1, "unknown",
               [](const VolumeInfo& v) { EXPECT_EQ(FatGeometryOf(v).clusterLimit, 68530u); }});
  // Table-size check: 536 sectors hold 68608 entries, + 42 = 68650.
  c.push_back({"fat32 table just large enough", Fat32Sector().U32(32, 1104 + 68648), "FAT32", 1,
               "FAT32",
               [](const VolumeInfo& v) { EXPECT_EQ(FatGeometryOf(v).clusterLimit, 68650u); }});
  // One cluster more gives a limit of 68651, just past the 68650 allowed. The name is set even
  // though the volume is refused.
  c.push_back({"fat32 table too small", Fat32Sector().U32(32, 1104 + 68649), "FAT32", 0, "FAT32"});

  c.push_back({"ntfs record 0xF6", NtfsSector(), "NTFS", 1, "NTFS", [](const VolumeInfo& v) {
                 EXPECT_STREQ(v.oemName, "NTFS    ");
                 EXPECT_EQ(v.bytesPerCluster, 4096u);
                 EXPECT_EQ(NtfsTotal(v), 16383u);
                 EXPECT_EQ(MftStart(v), 4u);
                 EXPECT_EQ(MftRecordSize(v), 1024u);
               }});
  // A positive byte counts clusters: 1 * 4096 bytes.
  c.push_back({"ntfs record 1 cluster", NtfsSector().U8(64, 1), "NTFS", 1, "NTFS",
               [](const VolumeInfo& v) { EXPECT_EQ(MftRecordSize(v), 4096u); }});
  // 16 * 4096 = 65536 bytes, the largest record size accepted; the next case reaches the same size
  // as a power of two, 0xF0 being -16.
  c.push_back({"ntfs record 16 clusters", NtfsSector().U8(64, 16), "NTFS", 1, "NTFS",
               [](const VolumeInfo& v) { EXPECT_EQ(MftRecordSize(v), 65536u); }});
  c.push_back({"ntfs record 2^16", NtfsSector().U8(64, 0xF0), "NTFS", 1, "NTFS",
               [](const VolumeInfo& v) { EXPECT_EQ(MftRecordSize(v), 65536u); }});
  c.push_back({"ntfs record 0 refused", NtfsSector().U8(64, 0), "NTFS", 0, "NTFS",
               [](const VolumeInfo& v) { EXPECT_EQ(MftRecordSize(v), 0u); }});
  // 17 * 4096 = 69632 bytes, over the limit of 65536.
  c.push_back({"ntfs record 17 clusters", NtfsSector().U8(64, 17), "NTFS", 0, "NTFS"});
  // 0xEF is -17, so the record would be 131072 bytes.
  c.push_back({"ntfs record 2^17", NtfsSector().U8(64, 0xEF), "NTFS", 0, "NTFS"});
  // 0x80 is -128, the most negative value; a shift by that many bits has no defined result in C++,
  // so the exponent has to be checked first.
  c.push_back({"ntfs record 2^128", NtfsSector().U8(64, 0x80), "NTFS", 0, "NTFS"});
  // 0xF8 is -8, giving 256 bytes, less than one sector.
  c.push_back({"ntfs record 2^8", NtfsSector().U8(64, 0xF8), "NTFS", 0, "NTFS"});
  // Byte 13 above 0x80 is a negative power of two: clusters up to 2 MiB.
  struct Spc {
    uint16_t bps;
    uint8_t code;
    int result;
    // Expected sectors per cluster; 0 where the code has no usable value.
    uint16_t spc;
  };
  // 0xF4 is -12, so 4096 sectors of 512 bytes make exactly 2 MiB, and 0xF7 with 4096-byte sectors
  // gives 512 * 4096, also 2 MiB. 0xF6 doubles that and is refused, yet its 1024 sectors are still
  // stored. 0xF3 and 0x81 are refused with the count left at 0.
  for (const Spc& k :
       {Spc{512, 1, 1, 1}, Spc{512, 0x80, 1, 128}, Spc{512, 0xFF, 1, 2}, Spc{512, 0xF8, 1, 256},
        Spc{512, 0xF4, 1, 4096}, Spc{4096, 0xF7, 1, 512}, Spc{4096, 0xF6, 0, 1024},
        Spc{512, 0xF3, 0, 0}, Spc{512, 0x81, 0, 0}, Spc{512, 0, 0, 0}}) {
    c.push_back(
        {"ntfs sectors per cluster " + std::to_string(k.code) + " of " + std::to_string(k.bps),
         NtfsSector().U16(11, k.bps).U8(13, k.code), "NTFS", k.result, "NTFS",
         [k](const VolumeInfo& v) {
           EXPECT_EQ(v.sectorsPerCluster, k.spc);
           // The sector count is compared for refused codes too, but the cluster size in bytes
           // only for accepted ones.
           if (k.result == 1) EXPECT_EQ(v.bytesPerCluster, uint32_t{k.bps} * k.spc);
         }});
  }

  // Geometry that would divide by zero, wrap 32 bits or that no volume has.
  c.push_back({"fat16 0 sectors per cluster", Fat16Sector().U8(13, 0), "FAT", 0, ""});
  // Refused FAT32 and NTFS sectors still get their name, while refused FAT geometry leaves it
  // empty. The expected names here and below differ for that reason.
  c.push_back({"fat32 0 sectors per cluster", Fat32Sector().U8(13, 0), "FAT32", 0, "FAT32"});
  c.push_back({"ntfs 0 sectors per cluster", NtfsSector().U8(13, 0), "NTFS", 0, "NTFS"});
  // Zero, a power of two below 512, a value that is no power of two, and a power of two above
  // 4096.
  for (uint16_t bps : {0, 256, 1000, 8192}) {
    c.push_back({"fat16 bytes per sector", Fat16Sector().U16(11, bps), "FAT", 0, ""});
    c.push_back({"fat32 bytes per sector", Fat32Sector().U16(11, bps), "FAT32", 0, "FAT32"});
    c.push_back({"ntfs bytes per sector", NtfsSector().U16(11, bps), "NTFS", 0, "NTFS"});
  }
  c.push_back({"fat16 total below data", Fat16Sector().U16(19, 99), "FAT", 0, ""});
  // A total equal to the data start is accepted: there are no clusters, and the limit is just the
  // two reserved numbers.
  c.push_back({"fat16 total at data", Fat16Sector().U16(19, 100), "FAT", 1, "FAT16",
               [](const VolumeInfo& v) { EXPECT_EQ(FatGeometryOf(v).clusterLimit, 2u); }});
  c.push_back({"fat32 total below data", Fat32Sector().U32(32, 1000), "FAT32", 0, "FAT32"});
  // Two tables of 2^31 sectors add up to 2^32, which is 0 in 32 bits; the data area would then
  // seem to start at sector 32.
  c.push_back({"fat32 tables wrap", Fat32Sector().U32(36, 0x80000000u), "FAT32", 0, "FAT32"});
  // The flags name table 15. With a single table the data start still fits in 32 bits, but 15 *
  // 0x20000000 does not, so the active table needs a check of its own.
  c.push_back({"fat32 active table wraps",
               Fat32Sector().U8(16, 1).U16(40, 0x000F).U32(36, 0x20000000u).U32(32, 0xFFFFFFFFu),
               "FAT32", 0, "FAT32"});
  // Cluster numbers start at 2, so subtracting 2 from 0 would go below zero.
  c.push_back({"fat32 root cluster 0", Fat32Sector().U32(44, 0), "FAT32", 0, "FAT32"});
  // With 2 sectors per cluster, (0xFFFFFFFF - 2) * 2 no longer fits in 32 bits.
  c.push_back({"fat32 root cluster wraps", Fat32Sector().U32(44, 0xFFFFFFFFu).U8(13, 2), "FAT32", 0,
               "FAT32"});
  // Without reserved sectors or tables the data starts at 0, so there are 0xFFFFFFFF clusters.
  // Adding the 2 reserved numbers wraps to 1, which would pass a plain comparison with the table
  // size.
  c.push_back({"fat32 cluster count wraps",
               Fat32Sector().U16(14, 0).U8(16, 0).U32(32, 0xFFFFFFFFu).U32(36, 0x00FFFFFFu),
               "FAT32", 0, "FAT32"});

  // Any other file system: nothing is taken from the boot sector.
  c.push_back({"other file system", Fat16Sector(), "ext4", 1, "ext4", [](const VolumeInfo& v) {
                 EXPECT_EQ(v.bytesPerSector, 0);
                 EXPECT_STREQ(v.oemName, "");
                 EXPECT_EQ(v.geometry, nullptr);
                 EXPECT_EQ(v.clusterCount, 0u);
               }});
  return c;
}

TEST(AnalyzeBootSector, Cases) {
  for (const BootCase& c : BootCases()) {
    SCOPED_TRACE(c.name);
    VolumeInfo v;
    v.driveLetter = c.letter;
    v.driveType = c.driveType;
    v.osFsName = c.osFsName;
    // For ext4 the name is set beforehand, because the analysis leaves it alone. The others start
    // empty, so a name found afterwards was set by the analysis.
    v.fsName = c.osFsName == std::string("ext4") ? "ext4" : "";
    // The number that the analyze command prints.
    EXPECT_EQ(static_cast<int>(AnalyzeBootSector(v, c.sector.data(), c.sector.size())), c.result);
    EXPECT_EQ(v.fsName, c.fsName);
    // Runs for refused sectors as well, since several cases fix which fields are filled in before
    // the refusal.
    if (c.check) c.check(v);
  }
}

TEST(AnalyzeBootSector, ShortBufferReadsNothingOutside) {
  // Only the first 40 bytes are there: the NTFS fields past them read as 0.
  const BootSector s = NtfsSector();
  // A separate vector of exactly 40 bytes, so that a read past the end leaves the allocation and a
  // memory checker can notice it. The total at 40 and the record size at 64 are both cut off, and
  // a record size of 0 is refused.
  const std::vector<uint8_t> head(s.data(), s.data() + 40);
  VolumeInfo v;
  v.osFsName = "NTFS";
  EXPECT_EQ(AnalyzeBootSector(v, head.data(), static_cast<uint32_t>(head.size())),
            AnalyzeResult::kUnsupported);
  EXPECT_EQ(NtfsTotal(v), 0u);
}

class AnalyzeVolumeTest : public ::testing::Test {
 protected:
  char MemoryDrive(const BootSector& s, uint32_t sectorSize = 512) {
    // The bytes are copied into a shared buffer, so the BootSector may be a temporary.
    return drives_.RegisterMemoryDrive(std::make_shared<const std::vector<uint8_t>>(s.bytes()),
                                       "mem.img", kDriveFixed, sectorSize);
  }

  DriveRegistry drives_;
};

TEST_F(AnalyzeVolumeTest, OpenFailureOfAnyKindIsResultTwoAndChangesNothing) {
  for (int err : {EACCES, EPERM, EIO, ENOENT}) {
    SCOPED_TRACE(std::strerror(err));
    const char letter = MemoryDrive(Fat16Sector());
    // Makes opening this drive fail with the given error, although the sector behind it is valid.
    drives_.SetDriveOpenError(letter, err);
    VolumeInfo v;
    v.driveLetter = letter;
    v.osFsName = "FAT";
    v.fsName = "FAT";
    // Values that the sector would not produce (it holds 512 and 8167), so a partly applied
    // analysis would show.
    v.bytesPerSector = 4096;
    v.clusterCount = 77;
    EXPECT_EQ(AnalyzeVolume(drives_, v), AnalyzeResult::kNoAccess);
    EXPECT_EQ(v.fsName, "FAT");
    EXPECT_EQ(v.bytesPerSector, 4096);
    EXPECT_EQ(v.clusterCount, 77u);
    EXPECT_EQ(v.geometry, nullptr);
    EXPECT_STREQ(v.oemName, "");
  }
  VolumeInfo unknown;
  unknown.driveLetter = 'Q';  // no such drive
  EXPECT_EQ(AnalyzeVolume(drives_, unknown), AnalyzeResult::kNoAccess);
}

TEST_F(AnalyzeVolumeTest, ReadsTheBootSectorThroughTheDrive) {
  VolumeInfo v;
  v.driveLetter = MemoryDrive(Fat32Sector());
  v.osFsName = "FAT32";
  EXPECT_EQ(AnalyzeVolume(drives_, v), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(v.fsName, "FAT32");
  EXPECT_EQ(FatGeometryOf(v).clusterLimit, 68530u);
  // The limit of 68530 less the two reserved cluster numbers.
  EXPECT_EQ(v.clusterCount, 68528u);
  EXPECT_EQ(v.sectorCount, 69632u);
}

TEST_F(AnalyzeVolumeTest, SourcesThatHoldNoSectorAreRefused) {
  struct Case {
    const char* name;
    size_t bytes;
    uint32_t sectorSize;
    const char* osFsName;
  };
  // The ext4 row shows that the size is checked whatever the file system: an ext4 volume with a
  // whole sector is accepted without using its contents. The last source is long enough for one
  // sector, but that sector is over the limit.
  for (const Case& c : {Case{"shorter than a sector", 100, 512, "FAT"},
                        Case{"shorter than a sector, other fs", 511, 512, "ext4"},
                        Case{"sector above 10240 bytes", 20480, 12288, "NTFS"}}) {
    SCOPED_TRACE(c.name);
    VolumeInfo v;
    v.driveLetter = MemoryDrive(BootSector(c.bytes), c.sectorSize);
    v.osFsName = c.osFsName;
    EXPECT_EQ(AnalyzeVolume(drives_, v), AnalyzeResult::kUnsupported);
  }
  // A device sector size up to 10240 bytes is read whole; the NTFS fields decide.
  VolumeInfo v;
  // The boot sector says 4096 bytes per sector while the device says 10240; the value expected in
  // v is the boot sector's.
  v.driveLetter = MemoryDrive(
      BootSector(10240).Text(3, "NTFS    ").U16(11, 4096).U8(13, 1).U8(64, 0xF6), 10240);
  v.osFsName = "NTFS";
  EXPECT_EQ(AnalyzeVolume(drives_, v), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(v.bytesPerSector, 4096);
  EXPECT_EQ(MftRecordSize(v), 1024u);
}

// What mkfs.fat and mkntfs made (tests/data/make-volume-images.sh).
struct ImageCase {
  // One row of expected values per image. NTFS rows hold 0 in the FAT columns, and FAT rows hold 0
  // in the last three.
  const char* image;
  const char* osFsName;
  const char* fsName;
  uint16_t bytesPerSector;
  uint8_t sectorsPerCluster;
  uint32_t firstDataSector;
  uint32_t rootDirSector;
  uint32_t clusterLimit;
  uint32_t volumeId;
  const char* volumeLabel;
  uint64_t ntfsTotalSectors;
  uint64_t mftStartCluster;
  uint32_t mftRecordSize;
};

// ProbeDrive needs a notifier; the test judges by return values, so warnings are dropped.
struct QuietNotifier final : IVolumeNotifier {
  void RootUnreachable(const std::string&) override {}
};

// The ASSERT inside ends only this function, so the caller still goes on to the next image.
void ExpectImageAnalysed(DriveRegistry& drives, const ImageCase& c, char letter) {
  VolumeInfo v;
  QuietNotifier quiet;
  // Must come before the analysis: it fills in the drive letter and osFsName that AnalyzeVolume
  // works from. The flag true asks for the full probe.
  ASSERT_NE(ProbeDrive(drives, quiet, std::string(1, letter) + ":\\", true, v),
            ProbeResult::kUnreachable);
  EXPECT_EQ(v.osFsName, c.osFsName);
  EXPECT_EQ(AnalyzeVolume(drives, v), AnalyzeResult::kAnalyzed);
  EXPECT_EQ(v.fsName, c.fsName);
  EXPECT_EQ(v.bytesPerSector, c.bytesPerSector);
  EXPECT_EQ(v.sectorsPerCluster, c.sectorsPerCluster);
  // An NTFS volume holds no FAT geometry: its fields read as 0.
  EXPECT_EQ(FatGeometryOf(v).firstDataSector, c.firstDataSector);
  EXPECT_EQ(FatGeometryOf(v).rootDirSector, c.rootDirSector);
  EXPECT_EQ(FatGeometryOf(v).clusterLimit, c.clusterLimit);
  EXPECT_EQ(v.volumeId, c.volumeId);
  EXPECT_STREQ(v.volumeLabel, c.volumeLabel);
  // On a FAT volume the three NTFS values read as 0, as the FAT fields do on NTFS.
  EXPECT_EQ(NtfsTotal(v), c.ntfsTotalSectors);
  EXPECT_EQ(MftStart(v), c.mftStartCluster);
  EXPECT_EQ(MftRecordSize(v), c.mftRecordSize);
}

TEST_F(AnalyzeVolumeTest, RealImages) {
  const ImageCase cases[] = {
      {"fat12.img", "FAT", "FAT12", 512, 1, 33, 19, 2849, 0x12121212, "TVOFAT12   ", 0, 0, 0},
      {"fat16.img", "FAT", "FAT16", 512, 4, 100, 68, 8169, 0x16161616, "TVOFAT16   ", 0, 0, 0},
      {"fat32.img", "FAT32", "FAT32", 512, 1, 1104, 1104, 68530, 0x32323232, "TVOFAT32   ", 0, 0,
       0},
      {"ntfs.img", "NTFS", "NTFS", 512, 8, 0, 0, 0, 0, "", 16383, 4, 1024},
      {"demo-fat16.img", "FAT", "FAT16", 512, 2, 98, 66, 8145, 0x2025DE70, "TVODEMO    ", 0, 0, 0},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.image);
    int err = 0;
    const std::vector<char> letters = drives_.RegisterImage(tvo::test::ImagePath(c.image), &err);
    // Stops the whole test if the image did not give exactly one drive, because letters[0] is used
    // next.
    ASSERT_EQ(letters.size(), 1u) << std::strerror(err);
    ExpectImageAnalysed(drives_, c, letters[0]);
  }
}

}  // namespace
}  // namespace tvo
