// A small FAT16 volume in memory, attached to a workspace's scan as a scan leaves
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/workspace.h"
#include "fs/fat/fat_geometry.h"
#include "recovery/recover.h"
#include "scan/recover_result.h"
#include "tests/support/temp_dir.h"
#include "volume/volume_info.h"

namespace tvo {

// Results print as the numbers the command line shows.
inline void PrintTo(RecoverBase b, std::ostream* os) { *os << static_cast<int>(b); }
inline void PrintTo(const RecoverResult& r, std::ostream* os) { *os << r.Code(); }

}  // namespace tvo

namespace tvo::test {

class FatFixture {
 public:
  static constexpr uint32_t kFirstDataSector = 8;

  // clusters: data clusters 2 .. clusters + 1; every byte of a cluster is filled
  // with a pattern that tells its cluster and offset.
  explicit FatFixture(uint32_t clusters = 16, uint8_t sectorsPerCluster = 2,
                      const std::string& fsName = "FAT16");

  VolumeInfo& Volume() { return v_; }
  // The volume's geometry: change it before Attach, which gives it to the volume.
  FatGeometry& Geometry() { return g_; }
  std::vector<uint16_t>& Fat() { return fat_; }
  std::vector<uint8_t>& Bytes() { return *bytes_; }
  uint64_t ClusterSector(uint32_t c) const {
    return (uint64_t{c} - 2) * g_.sectorsPerCluster + kFirstDataSector;
  }
  uint32_t BytesPerCluster() const { return g_.bytesPerCluster; }
  // The first len bytes of the clusters, one after the other.
  std::string ClusterBytes(const std::vector<uint32_t>& clusters, size_t len) const;
  // Puts a 32-byte directory entry at byte offset of cluster c.
  void PutDirEntry(uint32_t c, size_t offset, const std::string& name11, uint8_t attr,
                   uint32_t startCluster, uint32_t size);

  // Registers the bytes as a drive of ws and points its scan at the volume, whose
  // allocation table is written to it and loaded; the table of finds gets the root
  // record, target the target folder. Call after the bytes, the table and the
  // geometry are final.
  void Attach();
  // Changes the geometry that the attached volume's descriptor holds (the scan's
  // state keeps the one it was made with).
  void ChangeAttachedGeometry(const std::function<void(FatGeometry&)>& change);

  Workspace ws;
  RecoveryTarget target;
  // Appends a deleted file (kind 2, depth 1) and returns its index.
  int64_t AddFile(const std::string& name, uint32_t startCluster, uint64_t size);
  int64_t AddRecord(const FoundEntry& e);
  FoundEntry Blank() const;

  // The target folder, alone in a private temporary folder (Outside()).
  std::string Target() const { return out_ / "target"; }
  std::string Out(const std::string& name) const { return Target() + "/" + name; }
  const std::string& Outside() const { return out_.path(); }
  char Letter() const { return letter_; }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  std::vector<uint16_t> fat_;
  FatGeometry g_;
  VolumeInfo v_;
  char letter_ = '?';
  TempDir out_;
};

// The number of entries in a folder (ignoring . and ..).
size_t FolderEntryCount(const std::string& path);

}  // namespace tvo::test
