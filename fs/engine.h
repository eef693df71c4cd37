// The contract between the file-system engines and everything above them (the scan
// job, recovery, the list and the tree, both front ends, the fuzz targets and the
// benches). Each engine (fs/fat, fs/exfat, fs/ntfs) implements it in its own folder
// and has one line in the table of engines (fs/registry.cpp); callers find the
// engine of a volume through the registry and never test a file-system name: the
// name is shown, never compared.
//
// Two objects per engine:
// - Engine: what the engine is and knows without a scan (detection, analysis of a
//   boot sector into the engine's geometry, what a find's condition and start are).
//   One instance for the program, without state.
// - EngineScan: one scan of one volume by that engine, with everything the engine
//   keeps for it (its caches, tables, budgets); it lives in the VolumeScan and goes
//   with it. Its first scan fills the table of finds, its lost-folder scan (where
//   the engine has one) adds to it from another thread, and it answers the free
//   clusters of the volume and the data of any find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "scan/recover_result.h"
#include "scan/volume_scan.h"
#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

class SectorSource;

// What the list's start column shows of a find: its first cluster, or the sector of
// its record.
enum class StartColumn { kCluster, kSector };

// How a find's data will come back, as its condition says. A folder has none.
enum class Condition : uint8_t {
  kNone = 0,    // no condition is shown (a folder, an internal record)
  kGood,        // every cluster the file needs is still there
  kFair,        // some may be in use again, or part of the file's records is missing
  kEncrypted,   // the data cannot be read without its key
  kOverwritten, // the clusters or the record that held it are in use by another file now
};

// What the JSON listing prints of a find beyond the fields every find has, under the
// keys that scripts read ("mftRecordNumber", "ntfsResident"): 0 where the engine has
// no such thing.
struct ListingFields {
  uint64_t recordNumber = 0;
  int32_t resident = 0;
};

// One field of a volume's analysis for `trovanto-cli analyze`: its name and its value
// as text (a number in decimal, a flag as "true"/"false").
struct GeometryField {
  enum Kind { kText, kNumber, kBool };
  const char* name;
  Kind kind;
  std::string value;
};

// A run of consecutive clusters.
struct ClusterExtent {
  uint64_t first = 0;
  uint64_t count = 0;
};

// How the clusters of a volume are numbered and where they lie: cluster c (from
// `first` to `end` - 1) starts at byte firstOffset + (c - first) * bytesPerCluster of
// the volume's source.
struct ClusterSpace {
  uint64_t first = 0;
  uint64_t end = 0;
  uint32_t bytesPerCluster = 0;
  uint64_t firstOffset = 0;
  uint64_t OffsetOf(uint64_t c) const { return firstOffset + (c - first) * bytesPerCluster; }
};

// What the first scan came to.
enum class FirstScanResult {
  kScanned,     // the table holds the drive's finds (maybe none)
  kUnreadable,  // what the scan needs first (the allocation table or bitmap) cannot be
                // read: nothing was scanned, the table holds nothing of the drive
  kFailed,      // the scan ran and could not read the volume's own index (the NTFS
                // master file table): the table holds only its frame, the drive's note says why
};

// The data of one find as the engine predicts it: the bytes a recovery writes, a
// preview shows and a mounted view serves, read at any offset.
class FindData {
 public:
  virtual ~FindData() = default;

  // The size of the data: the size of the recovered file.
  virtual uint64_t Size() const = 0;

  // The stretch of the data from offset on: bytes to read, or a hole that reads as
  // zeros (a sparse run, the part past a valid length), which a writer may leave as
  // a hole. Its length is 0 where the data stops before its size (the rest cannot be
  // had; Stop() says why) and at the end.
  struct Stretch {
    uint64_t length = 0;
    bool hole = false;
  };
  virtual Stretch StretchAt(uint64_t offset) = 0;

  // Reads up to out.size() bytes at offset into out, within one stretch or across
  // several; holes read as zeros. Returns the bytes read: fewer than asked only at
  // the end of the data or where it stops (Stop() says why).
  virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;

  // Why the data stopped before its size (kReadError, kFragmented, kCompressed,
  // kDamagedData, ...), or kRecovered while it has not; once read to its end, what
  // the whole came to (kRecovered, kIncompleteData when gaps read as zeros,
  // kUnreadableParts when sectors that could not be read are zeros).
  virtual RecoverBase Stop() const = 0;

  // Bytes of the data read so far that are zeros because their sectors (or their
  // compression unit) could not be read.
  virtual uint64_t UnreadableBytes() const { return 0; }
};

// What a lost-folder scan has read of the volume.
struct ScanReadStats {
  uint64_t bytesRead = 0;  // bytes read from the source
  uint64_t requests = 0;   // read requests made
  uint64_t holeBytes = 0;  // bytes known to be zeros from the holes of an image file
};

class EngineScan : public EngineState {
 public:

  // The first scan (on the scan's thread): fills the scan's table of finds after its
  // root record, posts its progress and texts, and leaves the table as the list and
  // tree show it.
  virtual FirstScanResult RunFirstScan() = 0;

  // The lost-folder scan, where the engine has one. Prepare runs on the thread that
  // ran the first scan, before the scan's worker starts, and says whether there is a
  // scan to run (false: the volume cannot be read for it, which the caller reports);
  // Run runs on the worker, changes the table only under its lock and parks at the
  // scan's pause gate when asked.
  virtual bool PrepareLostFolderScan() { return false; }
  virtual void RunLostFolderScan() {}

  // What the lost-folder scan has read, once it has run.
  virtual ScanReadStats LostFolderScanReads() const { return {}; }

  // How the volume's clusters are numbered and where they lie.
  virtual ClusterSpace Clusters() const = 0;

  // The free clusters from cluster `from` on, in ascending order, as at most
  // maxExtents extents appended to out; the next call starts after the last one.
  // False once there are none after `from` (out unchanged), or when the volume's
  // allocation cannot be read.
  virtual bool FreeExtents(uint64_t from, size_t maxExtents, std::vector<ClusterExtent>* out) = 0;

  // The data of a find of this scan's table. Null when it cannot be had at all, with
  // the reason in *refused (kSpaceAllocated, kEncrypted, kReadError, ...), before any
  // output exists.
  virtual std::unique_ptr<FindData> OpenData(const FoundEntry& e, RecoverBase* refused) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // The family's name in texts that name the file system ("FAT", "exFAT", "NTFS");
  // the volume's own name (FAT12, FAT32...) is its VolumeInfo's fsName.
  virtual std::string_view FamilyName() const = 0;
  // What the start column of the list shows for this engine's finds.
  virtual StartColumn StartColumnKind() const = 0;
  // A second scan over the free clusters finds lost folders.
  virtual bool HasLostFolderScan() const = 0;

  // --- detection and analysis
  // The volume whose first sector is sector0 (and of which the system reports what
  // v's drive part says) is one of this engine's.
  virtual bool Recognises(const VolumeInfo& v, std::span<const uint8_t> sector0) const = 0;
  // Analyses the boot area into v (the shared geometry and the engine's own). sector0
  // is the first sector as read; what else the analysis needs it reads through source.
  virtual AnalyzeResult Analyze(VolumeInfo& v, SectorSource& source,
                                std::span<const uint8_t> sector0) const = 0;
  // Where the first sector cannot be read: the engine's copy of its boot area
  // elsewhere on the volume (FAT32's backup boot sector, exFAT's backup boot
  // region, NTFS's last sector), read through source and handed back as the bytes
  // its analysis takes; empty when the engine keeps none or it cannot be read
  // either. The table of engines asks each engine in turn and analyses the first
  // copy that its engine recognises.
  virtual std::vector<uint8_t> BackupBootArea(SectorSource& source) const {
    (void)source;
    return {};
  }
  // The same analysis over bytes in memory from sector 0 (as many as the engine's
  // analysis reads); for tests and fuzzing.
  virtual AnalyzeResult AnalyzeBytes(VolumeInfo& v, std::span<const uint8_t> bytes) const = 0;
  // The volume of which sector0 is the first sector now is still the one v describes
  // (the recover command's check that the disk has not changed).
  virtual bool StillSameVolume(const VolumeInfo& v, std::span<const uint8_t> sector0) const = 0;
  // The fields of the analysis, in their order, for `trovanto-cli analyze`.
  virtual std::vector<GeometryField> GeometryFields(const VolumeInfo& v) const = 0;

  // --- scans
  virtual std::unique_ptr<EngineScan> NewScan(VolumeScan& scan) const = 0;

  // --- finds
  virtual Condition ConditionOf(const FoundEntry& e) const = 0;
  // The number the start column shows.
  virtual uint64_t StartOf(const FoundEntry& e) const = 0;
  virtual ListingFields ListingFieldsOf(const FoundEntry& e) const {
    (void)e;
    return {};
  }
  // The name under which a recovery writes the find: its own name, unless the
  // engine's names hold what no output name should (an NTFS stream's "file:stream"
  // is written as "file_stream").
  virtual std::string RecoveredName(const FoundEntry& e) const { return e.name.str(); }
};

// The contract's side of the scan's engine state: null before the scan control has
// made it (or for a volume no engine reads).
inline EngineScan* EngineScanOf(VolumeScan& scan) {
  return dynamic_cast<EngineScan*>(scan.engineState.get());
}

// Helpers for GeometryFields.
template <typename T>
GeometryField NumberField(const char* name, T value) {
  if constexpr (std::is_signed_v<T>)
    return {name, GeometryField::kNumber, std::to_string(static_cast<long long>(value))};
  else
    return {name, GeometryField::kNumber, std::to_string(static_cast<unsigned long long>(value))};
}
inline GeometryField TextField(const char* name, std::string value) {
  return {name, GeometryField::kText, std::move(value)};
}
inline GeometryField BoolField(const char* name, bool value) {
  return {name, GeometryField::kBool, value ? "true" : "false"};
}
// A fixed-width text field of the boot sector, up to its first NUL.
inline std::string FieldText(const char* a, size_t size) { return std::string(a, strnlen(a, size)); }

}  // namespace tvo
