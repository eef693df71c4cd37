#include "fs/ntfs/ntfs_scan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "fs/ntfs/attribute_list.h"
#include "fs/ntfs/attributes.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_entry.h"
#include "fs/ntfs/ntfs_scan_internal.h"
#include "fs/ntfs/ntfs_state.h"
#include "scan/volume_scan.h"

namespace tvo {

NtfsScanResult NtfsScanStatus(VolumeScan& scan) { return ntfs::NtfsState(scan).scanStatus; }

namespace ntfs {

namespace {

// Reads the records of the table in large requests. Each record comes from the
// same bytes as ReadMftRecord would read it: a chunk holds consecutive records
// of one run of $MFT, and a chunk that cannot be read is read record by record.
class RecordStream {
 public:
  RecordStream(const NtfsVolume& volume, std::vector<uint8_t>& buffer, uint64_t records)
      : volume_(volume),
        map_(volume.map),
        buffer_(buffer),
        records_(records),
        extents_(MapMftExtents(volume.map)) {
    const MftMap& m = map_;
    recordSize_ = m.recordSize;
    perChunk_ = std::max<uint64_t>(1, buffer_.size() / recordSize_);
  }

  // The record n inside the buffer, or an empty span when it cannot be read.
  std::span<uint8_t> Read(uint64_t n, uint64_t* sector) {
    if (!(n >= first_ && n < first_ + count_)) Load(n);
    if (n < first_ || n >= first_ + count_) return {};
    const uint64_t i = n - first_;
    if (!chunkRead_) {
      // This chunk failed as a whole: ask for this one record alone.
      if (!ReadVolumeBytes(volume_, bytes_ + i * recordSize_, buffer_.data(), recordSize_))
        return {};
      *sector = (bytes_ + i * recordSize_) / map_.bytesPerSector;
      return {buffer_.data(), recordSize_};
    }
    *sector = (bytes_ + i * recordSize_) / map_.bytesPerSector;
    return {buffer_.data() + i * recordSize_, recordSize_};
  }

 private:
  void Load(uint64_t n) {
    first_ = n;
    count_ = 0;
    if (!LocateRecord(map_, extents_, n, &bytes_)) return;
    count_ = 1;
    // Extend while the next record lies right after this one on the disk.
    while (count_ < perChunk_ && n + count_ < records_) {
      uint64_t b = 0;
      if (!LocateRecord(map_, extents_, n + count_, &b) || b != bytes_ + count_ * recordSize_)
        break;
      ++count_;
    }
    chunkRead_ = ReadVolumeBytes(volume_, bytes_, buffer_.data(), count_ * recordSize_);
  }

  const NtfsVolume& volume_;
  const MftMap& map_;
  std::vector<uint8_t>& buffer_;
  uint64_t records_;
  std::vector<MftExtent> extents_;
  uint32_t recordSize_ = 0;
  uint64_t perChunk_ = 1;
  uint64_t first_ = 0, count_ = 0, bytes_ = 0;
  bool chunkRead_ = false;
};

bool LoadFileName(RecordContext& ctx, const AttributeIndex& index, std::span<const uint8_t> rec,
                  FoundEntry& e) {
  if (!FindIndexedAttribute(ctx, index, rec, kAttrFileName)) return false;
  const size_t pos = size_t{ctx.attrCursor} + ctx.attr.valueOffset;
  if (pos + file_name_value::kSize > rec.size()) return false;
  LoadFileNameValue(ctx, rec, pos);
  // A name whose length runs past the record is cut at the record's end.
  ConvertName(FileNameBytes(rec, pos, ctx.fileName.nameLength), ctx.fileName.nameLength, e);
  return true;
}

bool LoadStandardInfo(RecordContext& ctx, const AttributeIndex& index,
                      std::span<const uint8_t> rec) {
  if (!FindIndexedAttribute(ctx, index, rec, kAttrStandardInfo)) return false;
  const size_t pos = size_t{ctx.attrCursor} + ctx.attr.valueOffset;
  if (pos + standard_info_value::kSize > rec.size()) return false;
  LoadStandardInfoValue(ctx, rec, pos);
  return true;
}

// The times a recovered file gets: those of $STANDARD_INFORMATION, which the
// system keeps current (the file-name attribute's copy is updated only on renames).
void SetEntryTimes(const StandardInfoValue& si, FoundEntry& e) {
  e.modified = FileTimeFromNtTicks(si.modifiedTime);
  e.accessed = FileTimeFromNtTicks(si.accessTime);
}

int32_t KindFromFlags(uint16_t flags, uint32_t fileNameFlags) {
  switch (flags) {
    case 0: return kKindDeletedFile;
    case kRecordInUse: return kKindNtfsFileInUse;
    case kRecordDirectory: return kKindDeletedFolder;
    case kRecordInUse | kRecordDirectory:
      return (fileNameFlags & kFileNameHasIndex) ? kKindFolder : kKindNtfsFolderInUse;
    default: return kKindNtfsOther;
  }
}

// The name and standard information of a record with an attribute list, from the
// records the list names; false when either is missing.
bool LoadListedNames(RecordContext& ctx, const ListedFile& f, FoundEntry& e) {
  if (!f.hasFileName || !f.hasStandardInfo) return false;
  const ByteReader value(f.fileName.data(), f.fileName.size());
  ctx.fileName = ParseFileNameValue(value.Sub(0, file_name_value::kSize));
  if (f.fileName.size() < file_name_value::kSize) return false;
  const size_t nameBytes = f.fileName.size() - file_name_value::kName;
  ConvertName(value.Sub(file_name_value::kName, nameBytes & ~size_t{1}), ctx.fileName.nameLength,
              e);
  ctx.standardInfo = f.standardInfo;
  return true;
}

// Pass 1: the entry of a repaired folder record (its NTFS fields in own), or false
// when it is skipped.
bool ReadFolderRecord(NtfsVolume& volume, RecordContext& ctx, std::span<uint8_t> rec, FoundEntry& e,
                      NtfsEntryData& own) {
  const AttributeIndex index = IndexAttributes(ctx, rec);
  // A large folder may keep its name in an extension record.
  if (FindIndexedAttribute(ctx, index, rec, kAttrAttributeList)) {
    ListedFile f;
    if (!ReadListedFile(volume, ctx, rec, own.recordNumber, &f) || !LoadListedNames(ctx, f, e))
      return false;
  } else {
    if (!LoadFileName(ctx, index, rec, e)) return false;
    if (!LoadStandardInfo(ctx, index, rec)) return false;
  }
  own.time = ctx.standardInfo.creationTime;
  SetEntryTimes(ctx.standardInfo, e);
  e.kind = KindFromFlags(ctx.header.flags, ctx.fileName.flags);
  if (IsFolderKind(e.kind)) e.attributes = 0x10;
  own.parentRef = ctx.fileName.parentRef & kRecordNumberMask;
  return true;
}

// Pass 2 for a record with an attribute list: its data, name and standard
// information come from the records the list names.
bool ReadListedFileRecord(NtfsVolume& volume, RecordContext& ctx, std::span<uint8_t> rec,
                          FoundEntry& e, NtfsEntryData& own) {
  const uint16_t flags = ctx.header.flags;
  ListedFile f;
  if (!ReadListedFile(volume, ctx, rec, own.recordNumber, &f)) return false;
  const FileData& d = f.data;
  if (d.found) {
    own.resident = d.resident ? 1 : 0;
    e.conditionFair = d.resident ? 0 : 1;
    e.fileSize = d.resident ? d.header.valueLength : d.header.initializedSize;
    SetSizeText(e);
    e.dataFlags |= EntryDataFlags(d.header);
  }
  if (d.incomplete) e.dataFlags |= kDataIncomplete;
  if (!LoadListedNames(ctx, f, e)) return false;
  own.time = ctx.fileName.accessTime;
  SetEntryTimes(ctx.standardInfo, e);
  e.kind = flags == 0 ? kKindDeletedFile : kKindNtfsOther;
  own.parentRef = ctx.fileName.parentRef & kRecordNumberMask;
  return true;
}

// Pass 2: the entry of a repaired record that is neither a folder nor in use (the
// loop passes those over), or false when it is skipped.
bool ReadDeletedFileRecord(NtfsVolume& volume, RecordContext& ctx, std::span<uint8_t> rec,
                           FoundEntry& e, NtfsEntryData& own) {
  const AttributeIndex index = IndexAttributes(ctx, rec);
  if (FindIndexedAttribute(ctx, index, rec, kAttrAttributeList))
    return ReadListedFileRecord(volume, ctx, rec, e, own);
  if (FindIndexedAttribute(ctx, index, rec, kAttrData)) {
    const size_t at = ctx.attrCursor;
    if (at + attribute_header::kResidentSize > rec.size()) return false;
    const bool nonResident = ctx.attr.nonResident != 0;
    if (!nonResident) {
      own.resident = 1;
      e.conditionFair = 0;
      e.fileSize = ctx.attr.valueLength;
    } else {
      if (at + attribute_header::kCopySize > rec.size() || !NonResidentHeaderFits(ctx, rec))
        return false;
      own.resident = 0;
      e.conditionFair = 1;
      e.fileSize = ctx.attr.initializedSize;
    }
    SetSizeText(e);
    e.dataFlags |= EntryDataFlags(ctx.attr);
  }
  if (!LoadFileName(ctx, index, rec, e)) return false;
  if (!LoadStandardInfo(ctx, index, rec)) return false;
  own.time = ctx.fileName.accessTime;
  SetEntryTimes(ctx.standardInfo, e);
  e.kind = ctx.header.flags == 0 ? kKindDeletedFile : kKindNtfsOther;
  own.parentRef = ctx.fileName.parentRef & kRecordNumberMask;
  return true;
}

void SetBoth(auto fn) {
  fn(ProgressBar::kCommandBar);
  fn(ProgressBar::kDialog);
}

// What the two passes post for each record: a step of both bars and the counts.
struct PerRecordEvents {
  ProgressEvent firstPass = RecordStep{0, std::nullopt, true};
  ProgressEvent secondPass = RecordStep{0, 0, false};

  const ProgressEvent& FirstPass(uint64_t n) {
    std::get<RecordStep>(firstPass).looked = n;
    return firstPass;
  }
  const ProgressEvent& SecondPass(uint64_t n, uint64_t found) {
    RecordStep& step = std::get<RecordStep>(secondPass);
    step.looked = n;
    step.found = found;
    return secondPass;
  }
};

// The dialog's lines while the table is processed: one label and its count.
void ShowProcessingLines(IProgressSink& d) {
  d.Post(LineLabel{DialogLine::kFirst, TextId::kProcessingRecords});
  d.Post(LineLabel{DialogLine::kSecond, TextId::kNone});
  d.Post(LineCount{DialogLine::kSecond, std::nullopt});
}

}  // namespace

uint64_t MftScannedBytes(const NtfsVolume& volume) {
  const MftMap& m = volume.map;
  if (!m.open) return 0;
  // A damaged allocated size must not make the scan walk far past the volume.
  SectorSource* src = volume.source.get();
  return src ? std::min(m.allocatedSize, src->Size()) : 0;
}

uint64_t MftRecordCount(const NtfsVolume& volume) {
  const MftMap& m = volume.map;
  if (!m.open || m.recordSize == 0) return 0;
  const uint64_t bytes = MftScannedBytes(volume);
  return bytes / m.recordSize + (bytes % m.recordSize ? 1 : 0);
}

NtfsScanResult ScanNtfsVolumeWith(VolumeScan& scan, VolumeInfo& v, EntryPlacer& placer,
                                  void (*mark)(FoundEntryTable&, IProgressSink&)) {
  IProgressSink& d = scan.Reports();
  FoundEntryTable& table = scan.Entries();
  NtfsScanState& state = NtfsState(scan);
  const char letter = v.driveLetter;
  state.scanStatus = NtfsScanResult::kScanned;
  scan.blankEntry.nothingFoundInside = 1;
  const FoundEntry blank = scan.blankEntry;
  RecordContext ctx;

  std::vector<uint8_t> buffer;
  auto fail = [&](NtfsScanResult status) {
    state.scanStatus = status;
    buffer = {};
    std::lock_guard lock(table.Mutex());
    table.Add(RoleEntry(blank, EntryRole::kEmptyVolume));
    return status;
  };

  try {
    buffer.assign(std::max(kScanBufferSize, kRecordChunkBytes), 0);
  } catch (const std::bad_alloc&) {
    return fail(NtfsScanResult::kNoMemory);
  }
  NtfsVolume& volume = state.volume;
  volume = MakeNtfsVolume(scan.source, v);
  const uint32_t recordSize = volume.geometry.mftRecordSize;
  if (recordSize > kMaxRecordSize) return fail(NtfsScanResult::kNoMemory);
  try {
    if (!OpenMft(volume)) return fail(NtfsScanResult::kMftUnreadable);
  } catch (const std::bad_alloc&) {
    return fail(NtfsScanResult::kNoMemory);
  }

  try {
    placer.Begin(table, blank);
    const uint64_t records = MftRecordCount(volume);
    placer.Reserve(records);
    const auto range =
        static_cast<uint32_t>(std::min<uint64_t>(MftScannedBytes(volume) / recordSize, UINT32_MAX));
    RecordStream stream(volume, buffer, records);
    // Real volumes have far fewer extension records than records.
    volume.extensionReadBudget = 4 * records + 4096;
    struct BudgetEnd {
      NtfsVolume& volume;
      ~BudgetEnd() { volume.extensionReadBudget = UINT64_MAX; }
    } budgetEnd{volume};

    d.Post(StatusText{TextId::kFirstScanRunning, letter, "NTFS"});
    // The dialog is made first so that its bar takes the range as well.
    d.Post(OpenProgressDialog{});
    SetBoth([&](ProgressBar b) { d.Post(BarRange{b, range, true}); });
    SetBoth([&](ProgressBar b) { d.Post(BarStep{b, 1}); });
    SetBoth([&](ProgressBar b) { d.Post(BarPosition{b, 0}); });
    d.Post(Heading{TextId::kDialogHeading});
    d.Post(LineLabel{DialogLine::kFirst, TextId::kRecordsScanned});
    d.Post(LineLabel{DialogLine::kSecond, TextId::kPreliminaryScan});

    // Each record is read once. A record is a folder for the first pass or a
    // candidate for the second, never both, and what the second pass makes of a
    // record does not depend on the table: its entry is made here and placed in
    // the second pass, in the same order, as reading the record again would.
    std::vector<uint64_t> deletedRecords;
    deletedRecords.reserve(StagingReserve(records));
    // The events of every record, made once: posting them is then all a record
    // costs in progress (they are the same events as made anew each time).
    PerRecordEvents events;
    for (uint64_t n = 0; n < records; ++n) {
      if ((n & 1023) == 0 && scan.StopRequested()) break;  // cancelled: the records read stand
      d.Post(events.FirstPass(n));
      uint64_t sector = 0;
      const auto rec = stream.Read(n, &sector);
      if (rec.empty()) continue;
      LoadRecordHeader(ctx, rec);
      const uint16_t flags = ctx.header.flags;
      // A file in use is never a find, whatever its attributes hold: most records
      // of a volume are passed over here, before any attribute is read (the flags
      // lie before the first sector end, which the repair alone changes).
      if ((flags & kRecordInUse) && !(flags & kRecordDirectory)) continue;
      if (!ApplyFixups(ctx, rec)) continue;
      FoundEntry e = blank;
      NtfsEntryData own = NtfsDataOf(e);
      own.recordNumber = n;
      e.name.Clear();
      e.startSector = sector;
      if (flags & kRecordDirectory) {
        if (ReadFolderRecord(volume, ctx, rec, e, own)) {
          SetNtfsData(e, own);
          placer.AddFolder(e);
        }
      } else {
        e.startCluster = sector;
        if (ReadDeletedFileRecord(volume, ctx, rec, e, own)) {
          SetNtfsData(e, own);
          placer.StageDeletedFile(e);
          deletedRecords.push_back(n);
        }
      }
    }

    if (placer.HasPending()) {
      ShowProcessingLines(d);
      placer.PlacePendingFolders([&](uint64_t sweep) {
        d.Post(LineCount{DialogLine::kFirst, sweep});
      });
    }
    placer.BuildRecordIndex();

    d.Post(StatusText{TextId::kSecondPassRunning, letter, "NTFS"});
    SetBoth([&](ProgressBar b) { d.Post(BarPosition{b, 0}); });
    d.Post(LineLabel{DialogLine::kFirst, TextId::kRecordsScanned});
    d.Post(LineLabel{DialogLine::kSecond, TextId::kDeletedFilesFound});
    size_t next = 0;
    for (uint64_t n = 0; n < records; ++n) {
      d.Post(events.SecondPass(n, scan.deletedFilesFound.load()));
      if (next < deletedRecords.size() && deletedRecords[next] == n) {
        placer.AddStagedDeletedFile();
        ++next;
        ++scan.deletedFilesFound;
      }
    }
    deletedRecords = {};

    buffer = {};
    if (!placer.Finish(table)) {
      d.Post(CloseProgressDialog{});
      return fail(NtfsScanResult::kNoMemory);
    }
  } catch (const std::bad_alloc&) {
    d.Post(CloseProgressDialog{});
    return fail(NtfsScanResult::kNoMemory);
  }
  {
    std::lock_guard lock(table.Mutex());
    table.Add(RoleEntry(blank, EntryRole::kEmptyVolume));
  }
  ShowProcessingLines(d);
  mark(table, d);
  scan.foundEntries += placer.EntriesPlaced();
  return NtfsScanResult::kScanned;
}

}  // namespace ntfs

NtfsScanResult ScanNtfsVolume(VolumeScan& scan, VolumeInfo& v) {
  auto placer = ntfs::MakeIndexedPlacer();
  return ntfs::ScanNtfsVolumeWith(scan, v, *placer);
}

}  // namespace tvo
