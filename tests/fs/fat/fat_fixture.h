// Small FAT volumes built byte by byte in memory, registered as memory drives, and
// a workspace set up the way the scan driver sets it up before a FAT walk.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/workspace.h"
#include "scan/found_entry.h"
#include "volume/volume_info.h"

namespace tvo::test {

using Slot = std::array<uint8_t, 32>;

// A valid write date (2024-05-17) and time (12:34:56).
inline constexpr uint16_t kGoodDate = ((2024 - 1980) << 9) | (5 << 5) | 17;
inline constexpr uint16_t kGoodTime = (12 << 11) | (34 << 5) | (56 / 2);

// A short entry. name11 is the 11 raw name bytes ("README  TXT"); a first byte
// 0xE5 marks it deleted.
Slot ShortEntry(const std::string& name11, uint8_t attr, uint32_t cluster, uint32_t size,
                uint16_t date = kGoodDate, uint16_t time = kGoodTime);
// The long-name pieces of name for a short entry with that checksum, in disk order
// (the last piece first). deleted: every sequence byte becomes 0xE5.
std::vector<Slot> LongEntries(const std::u16string& name, uint8_t checksum, bool deleted);
uint8_t Checksum(const Slot& shortEntry);

enum class FatType { k12, k16, k32 };

class FatImage {
 public:
  // bytes per sector 512; for FAT32 the root folder is cluster 2.
  FatImage(FatType type, uint32_t totalSectors, uint8_t sectorsPerCluster, uint32_t sectorsPerFat,
           uint16_t rootEntries = 64);

  void SetFat(uint32_t cluster, uint32_t value);  // in every copy of the table
  uint32_t Fat(uint32_t cluster) const;
  uint8_t* Cluster(uint32_t c);
  // The root folder: the fixed area on FAT12/FAT16, cluster 2 on FAT32.
  uint8_t* Root();
  size_t RootBytes() const;
  void PutSlots(uint8_t* folder, size_t firstSlot, const std::vector<Slot>& slots);
  void PutSlot(uint8_t* folder, size_t slot, const Slot& s) { PutSlots(folder, slot, {s}); }

  // Registers the bytes as a memory drive (a copy: change nothing afterwards) and
  // returns the volume descriptor as the analysis would fill it.
  VolumeInfo Register(Workspace& ws);

  std::vector<uint8_t> bytes;
  VolumeInfo info;  // the derived geometry; filled by the constructor
};

// The analysis of a FAT boot sector into v (the drive part stays as it is).
bool AnalyzeFatBootSector(const uint8_t* sector, VolumeInfo* v);

// A drive letter for an image file of tests/data, its boot sector analysed into the
// descriptor by AnalyzeBootSector.
VolumeInfo RegisterImageVolume(Workspace& ws, const std::string& imageName);

// Starts a new scan in the workspace and prepares it as the scan driver does before
// the FAT first scan: m_pVolume, the source, the table copy, the template and the
// root record. v must outlive the scan.
void PrepareFatScan(Workspace& ws, VolumeInfo& v);
// WalkFatFolder(ws.Scan(), 0, 0) and the purge of the folders in which nothing was found.
void RunFatFirstScan(Workspace& ws);
// Appends "scan2 d" and runs the second scan on this thread, prepared as the scan
// control prepares it (cluster map, found folders marked, second-scan mode).
void RunFatSecondScan(Workspace& ws, VolumeInfo& v);
// "depth kind name[ size good|fair]" for every record from index from on.
std::vector<std::string> TableSummary(Workspace& ws, size_t from = 0);
// The table's records.
std::vector<FoundEntry> TableRecords(Workspace& ws);
// Finds the first record whose name is name; -1 when none.
int64_t FindRecord(Workspace& ws, const std::string& name);

}  // namespace tvo::test
