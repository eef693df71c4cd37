#include "tests/recovery/fat_fixture.h"

#include "fs/fat/fat_engine.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "os/drives.h"

namespace tvo::test {

namespace {
uint8_t Pattern(uint32_t cluster, size_t offset) {
  return static_cast<uint8_t>(cluster * 37 + offset * 7 + (offset >> 8));
}
}  // namespace

FatFixture::FatFixture(uint32_t clusters, uint8_t sectorsPerCluster, const std::string& fsName) {
  mkdir(Target().c_str(), 0755);
  v_.fsName = fsName;
  v_.osFsName = fsName == "FAT32" ? "FAT32" : "FAT";
  v_.engine = &FatFileSystem();
  v_.bytesPerSector = 512;
  v_.sectorsPerCluster = sectorsPerCluster;
  v_.bytesPerCluster = 512u * sectorsPerCluster;
  v_.firstDataSector = kFirstDataSector;
  v_.totalSectors = kFirstDataSector + clusters * sectorsPerCluster;
  v_.clusterLimit = clusters + 2;
  v_.entryMask = fsName == "FAT32" ? 0x0FFFFFFF : 0xFFFF;
  v_.endOfChainMin = fsName == "FAT32" ? 0x0FFFFFF8 : 0xFFF8;
  v_.badClusterMark = fsName == "FAT32" ? 0x0FFFFFF7 : 0xFFF7;
  v_.minCluster = 2;
  v_.maxCluster = v_.clusterLimit - 1;
  v_.reservedSectors = 1;
  v_.fatCount = 1;
  v_.sectorsPerFat = 1;
  v_.firstFatSector = v_.activeFatSector = 1;
  v_.fatMirrored = true;

  bytes_ = std::make_shared<std::vector<uint8_t>>(uint64_t{v_.totalSectors} * 512, 0);
  uint8_t* boot = bytes_->data();
  boot[11] = 0x00;
  boot[12] = 0x02;
  boot[13] = sectorsPerCluster;
  if (v_.osFsName == "FAT32") {
    std::memcpy(boot + 32, &v_.totalSectors, 4);
  } else {
    boot[19] = static_cast<uint8_t>(v_.totalSectors);
    boot[20] = static_cast<uint8_t>(v_.totalSectors >> 8);
  }
  for (uint32_t c = 2; c < clusters + 2; ++c)
    for (size_t i = 0; i < v_.bytesPerCluster; ++i)
      (*bytes_)[ClusterSector(c) * 512 + i] = Pattern(c, i);
  fat_.assign(v_.clusterLimit, 0);
  fat_[0] = 0xFFF8;
  fat_[1] = 0xFFFF;
}

std::string FatFixture::ClusterBytes(const std::vector<uint32_t>& clusters, size_t len) const {
  std::string s;
  for (uint32_t c : clusters)
    for (size_t i = 0; i < v_.bytesPerCluster && s.size() < len; ++i)
      s += static_cast<char>((*bytes_)[ClusterSector(c) * 512 + i]);
  return s;
}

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
  if (v_.fsName == "FAT32") {
    // The table lives on the disk: sector 1 onwards, four bytes per cluster.
    const uint32_t sectors = static_cast<uint32_t>((fat_.size() * 4 + 511) / 512);
    if (sectors > 1) v_.sectorsPerFat = sectors;
    for (size_t c = 0; c < fat_.size(); ++c) {
      uint32_t value = fat_[c] >= 0xFFF8 ? 0x0FFFFFFF : fat_[c];
      std::memcpy(bytes_->data() + 512 + c * 4, &value, 4);
    }
  }
  letter_ = ws.driveRegistry.RegisterMemoryDrive(bytes_, "fixture.img");
  v_.driveLetter = letter_;
  ws.Scan().m_pVolume = &v_;
  ws.Scan().engineState = FatFileSystem().NewScan(ws.Scan());
  int err = 0;
  ws.Scan().source = std::shared_ptr<SectorSource>(ws.driveRegistry.OpenDrive(letter_, &err));
  ws.Scan().m_pFatCopy = std::make_unique<FatCopy>();
  ws.Scan().m_pFatCopy->kind = v_.fsName;
  if (v_.fsName != "FAT32") ws.Scan().m_pFatCopy->values = fat_;
  ws.Scan().SizeSectorBuffer(512);
  ws.targetFolder = Target();
  target.folder = Target();
  ws.tree.driveExpanded = 1;
  FoundEntry root = RoleEntry(Blank(), EntryRole::kDriveRoot);
  root.kind = kKindFolder;
  AddRecord(root);
}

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
  e.startSector = (uint64_t{startCluster} - 2) * v_.sectorsPerCluster + v_.firstDataSector;
  e.attributes = 0x20;
  SetSizeText(e);
  return AddRecord(e);
}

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
