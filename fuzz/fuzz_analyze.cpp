// The boot-sector analysis, alone and through a memory drive.
//
// Input: byte 0 chooses the name the system reports (low 2 bits: "FAT", "FAT32",
// "NTFS", "ext4") and the device sector size (bits 2-3: 512, 1024, 2048, 4096);
// byte 1 chooses the drive (bit 0: removable, bit 1: letter A: for the analysis
// in memory); the rest is the start of the volume, padded with zeros to two sectors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "os/codepage.h"
#include "os/drives.h"
#include "fs/registry.h"
#include "volume/drive_table.h"
#include "fs/exfat/exfat_analyze.h"
#include "fs/ntfs/ntfs_geometry.h"
#include "volume/volume_info.h"

namespace {

const char* const kOsNames[] = {"FAT", "FAT32", "NTFS", "ext4"};
constexpr uint32_t kSectorSizes[] = {512, 1024, 2048, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvo;
  if (size < 2) return 0;
  const std::string osName = kOsNames[data[0] & 3];
  const uint32_t sectorSize = kSectorSizes[(data[0] >> 2) & 3];
  const int driveType = (data[1] & 1) ? kDriveRemovable : kDriveFixed;
  const char memoryLetter = (data[1] & 2) ? 'A' : 'D';
  data += 2;
  size -= 2;

  auto bytes = std::make_shared<std::vector<uint8_t>>(2 * sectorSize, 0);
  std::memcpy(bytes->data(), data, std::min<size_t>(size, bytes->size()));

  // In memory, as the tests call it; the letter A: lets the FAT12 rule for
  // removable drives without a type label apply.
  VolumeInfo inMemory;
  inMemory.driveLetter = memoryLetter;
  inMemory.driveType = driveType;
  inMemory.osFsName = osName;
  inMemory.fsName = osName;
  const AnalyzeResult r = AnalyzeBootSector(inMemory, bytes->data(), sectorSize);
  if (r != AnalyzeResult::kUnsupported && r != AnalyzeResult::kAnalyzed &&
      r != AnalyzeResult::kNoAccess)
    fuzz::Fail("AnalyzeBootSector result " + std::to_string(static_cast<int>(r)));

  // Through the drive, as a scan calls it: the same sector must give the same
  // answer, whatever the letter. An exFAT boot sector is analysed with the region
  // of twelve sectors behind it, which the drive reads from the whole buffer.
  CodePageSet codePages;
  DriveRegistry drives{codePages};
  std::vector<VolumeInfo> driveTable;
  char letter = fuzz::InstallDrive(drives, driveTable, bytes, osName, driveType, sectorSize);
  VolumeInfo& v = driveTable[0];
  const AnalyzeResult rv = AnalyzeVolume(drives, v);
  VolumeInfo direct;
  direct.driveLetter = letter;
  direct.driveType = driveType;
  direct.osFsName = osName;
  direct.fsName = osName;
  const bool exfat = IsExfatBootSector(bytes->data(), bytes->size());
  const AnalyzeResult rd = AnalyzeBootSector(
      direct, bytes->data(), exfat ? static_cast<uint32_t>(bytes->size()) : sectorSize);
  if (rv != rd || v.fsName != direct.fsName || v.clusterCount != direct.clusterCount ||
      ntfs::NtfsGeometryOf(v).mftRecordSize != ntfs::NtfsGeometryOf(direct).mftRecordSize)
    fuzz::Fail(
        "AnalyzeVolume and AnalyzeBootSector disagree: " + std::to_string(static_cast<int>(rv)) +
        " " + std::to_string(static_cast<int>(rd)) + " " + v.fsName + " " + direct.fsName);
  return 0;
}
