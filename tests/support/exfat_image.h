// Small exFAT volumes built byte by byte: the boot region with its checksum, the
// allocation table, the allocation bitmap, the root folder and entry sets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/drives.h"
#include "volume/volume_info.h"

namespace tvo::test {

using ExfatEntry = std::array<uint8_t, 32>;

// 2024-05-17 12:34:56 as an exFAT stamp.
inline constexpr uint32_t kExfatStamp =
    (uint32_t{2024 - 1980} << 25) | (5u << 21) | (17u << 16) | (12u << 11) | (34u << 5) | (56u / 2);

struct ExfatSetFields {
  std::u16string name;
  uint16_t attributes = 0x20;  // 0x10 for a folder
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
  uint64_t validLength = UINT64_MAX;  // UINT64_MAX: the data length
  bool noFatChain = true;
  bool deleted = false;
  uint32_t modified = kExfatStamp;
  uint8_t modified10ms = 0;
  uint8_t modifiedUtcOffset = 0x80;  // valid, UTC
  uint32_t accessed = kExfatStamp;
  uint8_t accessedUtcOffset = 0x80;
};

// A file's set: a name, its first cluster and data length, contiguous (no FAT
// chain), deleted unless told otherwise.
ExfatSetFields ExfatFile(std::u16string name, uint32_t first, uint64_t length, bool deleted = true);

// The file entry, stream extension and name entries of a set, checksum included;
// a deleted set has the in-use bit of every entry cleared afterwards.
std::vector<ExfatEntry> ExfatSet(const ExfatSetFields& fields);

class ExfatImage {
 public:
  // Clusters of 2^clusterShift sectors of 2^sectorShift bytes. Cluster 2 holds the
  // bitmap, 3 the up-case table, 4 the root folder (one cluster each, in use,
  // each chain ended in the table).
  explicit ExfatImage(uint32_t clusterCount = 64, uint8_t sectorShift = 9,
                      uint8_t clusterShift = 1);
  // A volume too big to hold in memory: only the first pieceBytes of each cluster
  // that is written to are kept, the rest reads as zeros; Save writes a sparse file.
  // Register is not available.
  ExfatImage(uint32_t clusterCount, uint8_t sectorShift, uint8_t clusterShift, size_t pieceBytes);

  static constexpr uint32_t kBitmapCluster = 2;
  static constexpr uint32_t kUpcaseCluster = 3;
  static constexpr uint32_t kRootCluster = 4;
  // The first free slot of the root folder.
  static constexpr size_t kFirstRootSlot = 3;

  uint32_t SectorBytes() const { return 1u << sectorShift_; }
  uint32_t ClusterBytes() const { return 1u << (sectorShift_ + clusterShift_); }
  uint8_t* Cluster(uint32_t c);
  void SetFat(uint32_t c, uint32_t value);
  void SetChain(const std::vector<uint32_t>& clusters);  // links them, the last ended
  void SetUsed(uint32_t c, bool used);
  void SetUsedRun(uint32_t first, uint32_t count, bool used);
  // Writes entries from the slot of a folder cluster on (into the next clusters of
  // the image when they run past it).
  void Put(uint32_t cluster, size_t slot, const std::vector<ExfatEntry>& entries);
  // A boot sector field; the checksum is written again.
  void SetBoot32(size_t offset, uint32_t value);
  void SetBoot8(size_t offset, uint8_t value);
  // Writes sector 11 (and the backup region) from sectors 0..10.
  void WriteChecksum();

  // Registers a copy as the one memory drive of drives and returns its letter.
  char Register(DriveRegistry& drives) const;
  // Writes the image to a file.
  void Save(const std::string& path) const;

  std::vector<uint8_t> bytes;

 private:
  uint64_t ClusterOffset(uint32_t c) const;
  void Build();
  size_t pieceBytes_ = 0;
  std::map<uint32_t, std::vector<uint8_t>> pieces_;
  uint64_t volumeBytes_ = 0;
  uint8_t sectorShift_;
  uint8_t clusterShift_;
  uint32_t clusterCount_;
  uint32_t fatOffset_;
  uint32_t heapOffset_;
};

}  // namespace tvo::test
