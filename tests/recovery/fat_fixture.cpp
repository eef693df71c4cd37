/*
 * Builds a small FAT volume in a byte buffer and hands it to a workspace as if a scan had just
 * analysed it. The constructor sets the geometry, a minimal boot sector and patterned clusters;
 * tests then change the geometry, the table, the bytes and the records. Attach copies the table
 * into the buffer and the geometry into the volume, so later changes to the fixture's own table or
 * geometry do not reach the scan. Expected contents are read back from the same buffer that the
 * recovery reads.
 */
#include "tests/recovery/fat_fixture.h"

#include "fs/fat/fat_engine.h"
#include "fs/fat/fat_state.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include "os/drives.h"

namespace tvo::test {

namespace {
// At equal offsets, clusters less than 256 apart differ, as 37 is odd. The last term keeps the
// pattern from repeating every 256 bytes: cluster 5 has 185 at offset 0 and 186 at offset 256.
uint8_t Pattern(uint32_t cluster, size_t offset) {
  return static_cast<uint8_t>(cluster * 37 + offset * 7 + (offset >> 8));
}
}  // namespace

FatFixture::FatFixture(uint32_t clusters, uint8_t sectorsPerCluster, const std::string& fsName) {
  mkdir(Target().c_str(), 0755);
  const bool fat32 = fsName == "FAT32";
  EXPECT_TRUE(fat32 || fsName == "FAT16") << "the fixture makes FAT16 and FAT32 volumes";
  v_.fsName = fsName;
  v_.osFsName = fat32 ? "FAT32" : "FAT";
  v_.engine = &FatFileSystem();
  v_.analysedBy = &FatFileSystem();
  g_.type = fat32 ? FatType::kFat32 : FatType::kFat16;
  g_.bytesPerSector = 512;
  g_.sectorsPerCluster = sectorsPerCluster;
  g_.bytesPerCluster = 512u * sectorsPerCluster;
  g_.firstDataSector = kFirstDataSector;
  g_.totalSectors = kFirstDataSector + clusters * sectorsPerCluster;
  // One past the highest cluster number, as numbering starts at 2: 16 clusters are 2 to 17 and the
  // limit is 18.
  g_.clusterLimit = clusters + 2;
  g_.entryMask = fat32 ? 0x0FFFFFFF : 0xFFFF;
  g_.endOfChainMin = fat32 ? 0x0FFFFFF8 : 0xFFF8;
  g_.badClusterMark = fat32 ? 0x0FFFFFF7 : 0xFFF7;
  g_.minCluster = 2;
  g_.maxCluster = g_.clusterLimit - 1;
  g_.reservedSectors = 1;
  g_.fatCount = 1;
  g_.sectorsPerFat = 1;
  g_.firstFatSector = g_.activeFatSector = 1;
  g_.fatMirrored = true;

  bytes_ = std::make_shared<std::vector<uint8_t>>(uint64_t{g_.totalSectors} * 512, 0);
  uint8_t* boot = bytes_->data();
  boot[11] = 0x00;
  boot[12] = 0x02;
  boot[13] = sectorsPerCluster;
  if (fat32) {
    // FAT32 keeps its sector count in the 32-bit field at 32, FAT16 here in the 16-bit field at
    // 19.
    std::memcpy(boot + 32, &g_.totalSectors, 4);
  } else {
    boot[19] = static_cast<uint8_t>(g_.totalSectors);
    boot[20] = static_cast<uint8_t>(g_.totalSectors >> 8);
  }
  for (uint32_t c = 2; c < clusters + 2; ++c)
    for (size_t i = 0; i < g_.bytesPerCluster; ++i)
      (*bytes_)[ClusterSector(c) * 512 + i] = Pattern(c, i);
  // Zero means free, so a new volume has all its data clusters free. Entries 0 and 1 belong to no
  // cluster.
  fat_.assign(g_.clusterLimit, 0);
  fat_[0] = 0xFFF8;
  fat_[1] = 0xFFFF;
}

// Gives fewer than len bytes if the clusters run out first. What is asked for must still be in the
// buffer when a test has cut it short.
std::string FatFixture::ClusterBytes(const std::vector<uint32_t>& clusters, size_t len) const {
  std::string s;
  for (uint32_t c : clusters)
    for (size_t i = 0; i < g_.bytesPerCluster && s.size() < len; ++i)
      s += static_cast<char>((*bytes_)[ClusterSector(c) * 512 + i]);
  return s;
}

// The start cluster is split as on disk: the high half at 20, the low half at 26. The rest of the
// cluster keeps its pattern, so no empty slot follows the entry.
void FatFixture::PutDirEntry(uint32_t c, size_t offset, const std::string& name11, uint8_t attr,
                             uint32_t startCluster, uint32_t size) {
  uint8_t* e = bytes_->data() + ClusterSector(c) * 512 + offset;
  std::memset(e, 0, 32);
  std::memcpy(e, name11.data(), std::min<size_t>(11, name11.size()));
  e[11] = attr;
  e[20] = static_cast<uint8_t>(startCluster >> 16);
  e[21] = static_cast<uint8_t>(startCluster >> 24);
  e[26] = static_cast<uint8_t>(startCluster);
  e[27] = static_cast<uint8_t>(startCluster >> 8);
  std::memcpy(e + 28, &size, 4);
}

void FatFixture::Attach() {
  // The table lives on the disk: sector 1 onwards, four bytes per cluster on FAT32,
  // two on FAT16.
  const bool fat32 = g_.IsFat32();
  const size_t entryBytes = fat32 ? 4 : 2;
  // Rounded up to whole sectors: 18 entries take 36 bytes on FAT16, so one sector. The table has
  // sectors 1 to 7 before the data area begins at 8.
  const uint32_t sectors = static_cast<uint32_t>((fat_.size() * entryBytes + 511) / 512);
  if (sectors > 1) g_.sectorsPerFat = sectors;
  for (size_t c = 0; c < fat_.size(); ++c) {
    // The fixture's entries have 16 bits, so end marks are widened here; on FAT32 a plain 0xFFFF
    // would be an ordinary cluster number.
    const uint32_t value = fat32 && fat_[c] >= 0xFFF8 ? 0x0FFFFFFF : fat_[c];
    std::memcpy(bytes_->data() + 512 + c * entryBytes, &value, entryBytes);
  }
  v_.bytesPerSector = g_.bytesPerSector;
  v_.sectorsPerCluster = g_.sectorsPerCluster;
  v_.bytesPerCluster = g_.bytesPerCluster;
  v_.sectorCount = g_.totalSectors;
  v_.clusterCount = g_.clusterLimit >= 2 ? g_.clusterLimit - 2 : 0;
  v_.geometry = std::make_shared<const FatGeometry>(g_);
  letter_ = ws.driveRegistry.RegisterMemoryDrive(bytes_, "fixture.img");
  v_.driveLetter = letter_;
  // The volume is set before NewScan, which makes the engine's state from this scan, and the
  // source is opened before the table is loaded.
  ws.Scan().volume = &v_;
  ws.Scan().engineState = FatFileSystem().NewScan(ws.Scan());
  int err = 0;
  ws.Scan().source = std::shared_ptr<SectorSource>(ws.driveRegistry.OpenDrive(letter_, &err));
  // As the scans leave it; a geometry damaged on purpose may leave no table.
  FatState(ws.Scan()).LoadTable();
  ws.targetFolder = Target();
  target.folder = Target();
  ws.tree.driveExpanded = 1;
  // The root record comes after those the test has added, so the indexes it already holds stay
  // good.
  FoundEntry root = RoleEntry(Blank(), EntryRole::kDriveRoot);
  root.kind = kKindFolder;
  AddRecord(root);
}

// The descriptor's geometry is const and shared, so a changed copy takes its place and other
// holders keep the old one.
void FatFixture::ChangeAttachedGeometry(const std::function<void(FatGeometry&)>& change) {
  FatGeometry g = FatGeometryOf(v_);
  change(g);
  v_.geometry = std::make_shared<const FatGeometry>(g);
}

// The filler values are not zero, so a field that a test forgets to set stands out; the start
// sector lies far outside the volume.
FoundEntry FatFixture::Blank() const {
  FoundEntry e{};
  e.fileSize = 42;
  e.startSector = 123456789;
  e.kind = kKindSpecial;
  std::strcpy(e.sizeText, "xxxxxxxxxx");
  return e;
}

int64_t FatFixture::AddRecord(const FoundEntry& e) { return ws.Entries().Add(e); }

int64_t FatFixture::AddFile(const std::string& name, uint32_t startCluster, uint64_t size) {
  FoundEntry e = Blank();
  SetEntryName(e, name.c_str());
  e.kind = kKindDeletedFile;
  e.depth = 1;
  e.fileSize = size;
  e.startCluster = startCluster;
  // Unsigned arithmetic wraps, so clusters 0 and 1 also get a sector, 4 and 6 with two sectors per
  // cluster, and tests can add such records.
  e.startSector = (uint64_t{startCluster} - 2) * g_.sectorsPerCluster + g_.firstDataSector;
  e.attributes = 0x20;
  SetSizeText(e);
  return AddRecord(e);
}

// A folder that cannot be opened counts as 0, the same as an empty one.
size_t FolderEntryCount(const std::string& path) {
  size_t n = 0;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace tvo::test
