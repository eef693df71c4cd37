// Small FAT volumes built byte by byte in memory, registered as memory drives, and
// a scan of one volume set up the way the scan control sets it up before a FAT
// walk, without the front end's workspace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/fat/fat_geometry.h"
#include "fs/fat/fat_state.h"
#include "fs/fat/fat_volume.h"
#include "os/codepage.h"
#include "os/drives.h"
#include "scan/display.h"
#include "scan/found_entry.h"
#include "scan/found_entry_table.h"
#include "scan/volume_scan.h"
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

enum class FatKind { k12, k16, k32 };

class FatImage {
 public:
  // bytes per sector 512; for FAT32 the root folder is cluster 2.
  FatImage(FatKind kind, uint32_t totalSectors, uint8_t sectorsPerCluster, uint32_t sectorsPerFat,
           uint16_t rootEntries = 64);

  void SetFat(uint32_t cluster, uint32_t value);  // in every copy of the table
  uint32_t Fat(uint32_t cluster) const;
  uint8_t* Cluster(uint32_t c);
  // The root folder: the fixed area on FAT12/FAT16, cluster 2 on FAT32.
  uint8_t* Root();
  size_t RootBytes() const;
  void PutSlots(uint8_t* folder, size_t firstSlot, const std::vector<Slot>& slots);
  void PutSlot(uint8_t* folder, size_t slot, const Slot& s) { PutSlots(folder, slot, {s}); }

  // Registers the bytes as a memory drive (a copy: change nothing afterwards; the
  // registry's other drives go) and returns the volume descriptor as the analysis
  // filled it, with the drive's letter.
  VolumeInfo Register(DriveRegistry& drives) const;

  const FatGeometry& Geo() const { return FatGeometryOf(info); }

  std::vector<uint8_t> bytes;
  VolumeInfo info;  // the boot sector analysed by the FAT engine; filled by the constructor
};

// v with its geometry changed by change (a copy: the old geometry stays as it was);
// the numbers that VolumeInfo holds as well follow.
void ChangeGeometry(VolumeInfo& v, const std::function<void(FatGeometry&)>& change);

// A scan of one volume without the front end: the table of finds, the pump's
// signals, the drives and the options that a VolumeScan reports to and reads.
class ScanHarness {
 public:
  ScanHarness();
  ~ScanHarness();
  // A new scan in place of the last one (whose engine state goes with it).
  VolumeScan& NewScan();
  VolumeScan& Scan() { return *scan_; }
  FoundEntryTable& Entries() { return entries; }
  // Where the scan posts its progress; null for its own queue (Scan().OwnEvents()).
  void SetReports(IProgressSink* sink);

  CodePageSet codePages;
  DriveRegistry drives{codePages};
  FoundEntryTable entries;
  ScanOptions options;

 private:
  IProgressSink* reports_ = nullptr;
  std::unique_ptr<VolumeScan> scan_;
};

// A drive letter for an image file of tests/data, its boot sector analysed into the
// descriptor by the FAT engine.
VolumeInfo RegisterImageVolume(ScanHarness& h, const std::string& imageName);

// Starts a new scan and prepares it as the scan control does before the FAT first
// scan: the volume, the source, the table, the template and the root record. v must
// outlive the scan.
void PrepareFatScan(ScanHarness& h, VolumeInfo& v);
// The FAT state of the harness's scan, and the volume it reads.
inline FatScanState& State(ScanHarness& h) { return FatState(h.Scan()); }
inline FatVolume& Volume(ScanHarness& h) { return State(h).Volume(); }
// WalkFatFolder(h.Scan(), 0, 0) and the purge of the folders in which nothing was found.
void RunFatFirstScan(ScanHarness& h);
// Appends "scan2 d" and runs the second scan on this thread, prepared by the engine
// as the scan control has it prepared.
void RunFatSecondScan(ScanHarness& h);
// "depth kind name[ size good|fair]" for every record from index from on.
std::vector<std::string> TableSummary(ScanHarness& h, size_t from = 0);
// The table's records.
std::vector<FoundEntry> TableRecords(ScanHarness& h);
// Finds the first record whose name is name; -1 when none.
int64_t FindRecord(ScanHarness& h, const std::string& name);

}  // namespace tvo::test
