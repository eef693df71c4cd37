// Access to the master file table: the volume as its readers see it, opening the
// table from record 0, locating and reading any record, and the repair of a record
// with its update-sequence array.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fs/ntfs/attribute_header.h"
#include "fs/ntfs/file_data.h"
#include "fs/ntfs/file_name_value.h"
#include "fs/ntfs/ntfs_geometry.h"
#include "fs/ntfs/record_header.h"
#include "fs/ntfs/run_list.h"
#include "fs/ntfs/standard_info_value.h"
#include "io/sector_source.h"
#include "volume/volume_info.h"

namespace tvo::ntfs {

inline constexpr uint32_t kMaxRecordSize = 65536;

// Where $MFT lies, from its record 0.
struct MftMap {
  bool open = false;
  // Record 0 as read and repaired: the run list of $MFT is walked in it.
  std::vector<uint8_t> record0;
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

// An NTFS volume as its readers see it: the source, the sizes of its sectors and
// clusters, its geometry, and the map of its table once OpenMft has made it. A copy
// reads the same volume (the source is shared).
struct NtfsVolume {
  std::shared_ptr<SectorSource> source;
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  NtfsGeometry geometry;
  MftMap map;
  // Extension records that may still be read through this reader (UINT64_MAX: no
  // limit). A scan gives a budget in proportion to the table, so that crafted lists
  // cannot make its work quadratic; a record past the budget counts as unreadable.
  uint64_t extensionReadBudget = UINT64_MAX;

  uint64_t BytesPerCluster() const { return uint64_t{bytesPerSector} * sectorsPerCluster; }
};

// The reader of the volume v over source; its table is not open yet.
NtfsVolume MakeNtfsVolume(std::shared_ptr<SectorSource> source, const VolumeInfo& v);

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

// $MFTMirr holds a copy of this many records from the table's start.
inline constexpr uint64_t kMirroredRecords = 4;

// Reads record 0 (one record of the geometry's size, which must not exceed
// kMaxRecordSize), repairs it and makes the volume's map from it; where a sector of
// it cannot be read, or it does not describe the table, $MFTMirr's copy stands in.
// False on any failure (the map is then closed).
bool OpenMft(NtfsVolume& volume);

// One run of $MFT: table clusters [vcn, vcn + length) lie at disk cluster lcn.
struct MftExtent {
  uint64_t vcn = 0;
  uint64_t length = 0;
  uint64_t lcn = 0;
};
// The runs through which ReadMftRecord can reach a record, in table order: the
// walk stops where ReadMftRecord would fail (a run that is not status 0, a run
// that ends past the allocated size).
std::vector<MftExtent> MapMftExtents(const MftMap& map);
// The byte on the volume where record n starts, through the extents; false when
// ReadMftRecord cannot locate it.
bool LocateRecord(const MftMap& map, const std::vector<MftExtent>& extents, uint64_t n,
                  uint64_t* byte);

// Locates record n by walking $MFT's runs from their start and reads one record
// into buffer (its size must be the record size). *sector = the sector (of
// bytesPerSector) at which the record starts.
bool ReadMftRecord(const NtfsVolume& volume, uint64_t n, std::span<uint8_t> buffer,
                   uint64_t* sector);

// Copies the record's header into the context.
void LoadRecordHeader(RecordContext& ctx, std::span<const uint8_t> record);
// Repairs the record from its update-sequence array (offset and count from the
// loaded header copy). The block ends are overwritten without being compared.
bool ApplyFixups(const RecordContext& ctx, std::span<uint8_t> record);

// Reads len bytes at a byte offset of the volume: whole sectors where offset and
// length allow it.
bool ReadVolumeBytes(const NtfsVolume& volume, uint64_t offset, void* buf, size_t len);

// The same, read around bad sectors: in one request first, and where that fails one
// sector of the source at a time, so that every sector that can be read is read.
// The sectors that cannot be read are zeros in buf; each one's byte offset on the
// volume is appended to *bad (when given), in ascending order. Returns how many there
// were.
uint64_t ReadVolumeBytesAround(const NtfsVolume& volume, uint64_t offset, void* buf, size_t len,
                               std::vector<uint64_t>* bad = nullptr);

// Byte tableByte of the table's first kMirroredRecords records as $MFTMirr keeps it:
// len bytes into buf. False when they lie past the mirrored records or cannot be read.
bool ReadMirroredBytes(const NtfsVolume& volume, uint64_t tableByte, void* buf, size_t len);

}  // namespace tvo::ntfs
