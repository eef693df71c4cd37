// Access to the master file table: opening it from record 0, locating and reading
// any record, and the repair of a record with its update-sequence array.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/engine.h"
#include "fs/ntfs/attribute_header.h"
#include "fs/ntfs/file_data.h"
#include "fs/ntfs/file_name_value.h"
#include "fs/ntfs/ntfs_scan.h"
#include "fs/ntfs/record_header.h"
#include "fs/ntfs/run_list.h"
#include "fs/ntfs/standard_info_value.h"
#include "scan/volume_scan.h"
#include "volume/volume_info.h"

namespace tvo::ntfs {

inline constexpr uint32_t kMaxRecordSize = 65536;

// Where $MFT lies, kept from the scan for the recovery. The record-0 image itself
// is the scan's m_ntfsRecord0.
struct MftMap {
  bool open = false;
  uint16_t dataAttrOffset = 0;   // of $MFT's data attribute within record 0
  uint16_t runListOffset = 0;    // within that attribute
  uint64_t allocatedSize = 0;    // bytes
  uint64_t initializedSize = 0;  // bytes
  // The geometry of the volume the map was made on.
  uint32_t recordSize = 0;
  uint32_t bytesPerSector = 0;
  uint32_t bytesPerCluster = 0;
  uint64_t mftStartCluster = 0;
  // $MFT's runs when record 0 holds an attribute list (a table so fragmented that
  // its runs go on in an extension record): all its pieces joined, in VCN order.
  bool listed = false;
  std::vector<DataExtent> listedExtents;
};

// What the reading of one record has found so far: its header, the attribute that
// the last search found, and the values loaded from it. Each reader of records
// keeps its own and passes it to the functions that read or fill it.
struct RecordContext {
  RecordHeader header;
  AttributeHeader attr;
  uint16_t attrCursor = 0;        // offset of the current attribute
  uint16_t fallbackFileName = 0;  // first non-Win32 file-name attribute met, 0 none
  FileNameValue fileName;
  StandardInfoValue standardInfo;
  RunCursor run;
};

// One NTFS scan of one volume: the engine's side of the contract and what it keeps
// for the scan.
struct NtfsScanState final : EngineScan {
  explicit NtfsScanState(VolumeScan& scan) : scan_(scan) {}

  FirstScanResult RunFirstScan() override;
  ClusterSpace Clusters() const override;
  bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) override;
  std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) override;

  MftMap map;
  NtfsScanResult scanStatus = NtfsScanResult::kScanned;
  // Extension records that may still be read (UINT64_MAX: no limit).
  uint64_t extensionReadBudget = UINT64_MAX;

 private:
  VolumeScan& scan_;
};
NtfsScanState& NtfsState(VolumeScan& scan);
MftMap& GetMftMap(VolumeScan& scan);

// Reads record 0 into the scan's record-0 image (which the caller has sized to one
// record), repairs it and fills the map. False on any failure.
bool OpenMft(VolumeScan& scan, const VolumeInfo& v);

// One run of $MFT: table clusters [vcn, vcn + length) lie at disk cluster lcn.
struct MftExtent {
  uint64_t vcn = 0;
  uint64_t length = 0;
  uint64_t lcn = 0;
};
// The runs through which ReadMftRecord can reach a record, in table order: the
// walk stops where ReadMftRecord would fail (a run that is not status 0, a run
// that ends past the allocated size).
std::vector<MftExtent> MapMftExtents(VolumeScan& scan);
// The byte on the volume where record n starts, through the extents; false when
// ReadMftRecord cannot locate it.
bool LocateRecord(const MftMap& map, const std::vector<MftExtent>& extents, uint64_t n,
                  uint64_t* byte);

// Locates record n by walking $MFT's runs from their start and reads one record
// into buffer (its size must be the record size). *sector = the sector (of
// bytesPerSector) at which the record starts.
bool ReadMftRecord(VolumeScan& scan, uint64_t n, std::span<uint8_t> buffer, uint64_t* sector);

// Copies the record's header into the context.
void LoadRecordHeader(RecordContext& ctx, std::span<const uint8_t> record);
// Repairs the record from its update-sequence array (offset and count from the
// loaded header copy). The block ends are overwritten without being compared.
bool ApplyFixups(const RecordContext& ctx, std::span<uint8_t> record);

// Reads len bytes at a byte offset of the scan's volume.
bool ReadVolumeBytes(VolumeScan& scan, uint64_t offset, void* buf, size_t len);

}  // namespace tvo::ntfs
