#include "fs/ntfs/ntfs_scan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "fs/ntfs/attribute_list.h"
#include "fs/ntfs/attributes.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_entry.h"
#include "fs/ntfs/ntfs_scan_internal.h"
#include "fs/ntfs/ntfs_state.h"
#include "fs/ntfs/record_stream.h"
#include "os/codepage.h"
#include "scan/volume_scan.h"

namespace tvo {

NtfsScanResult NtfsScanStatus(VolumeScan& scan) { return ntfs::NtfsState(scan).scanStatus; }

namespace ntfs {

namespace {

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

void SetParent(uint64_t parentRef, NtfsEntryData& own) {
  own.parentRef = parentRef & kRecordNumberMask;
  own.parentSequence = static_cast<uint16_t>(parentRef >> 48);
}

// What one deleted file's record gives the listing, in the order it is placed: the
// file, then the same file under each other folder that a name of it names (a hard
// link), each followed by its named streams.
using RecordFinds = std::vector<std::pair<FoundEntry, EntryPlacer::Placing>>;

// A file name of the record: the value's fields and its name's UTF-16 units (as
// many as lie in the bytes given).
struct NameOfFile {
  FileNameValue value;
  ByteReader units;
};

// The rank of a name space when a folder's name of a file is chosen: its Win32 name,
// else its POSIX one, else a DOS name alone.
int NameSpaceRank(uint8_t space) {
  if (space == kNameSpaceWin32 || space == kNameSpaceWin32AndDos) return 0;
  return space == kNameSpacePosix ? 1 : 2;
}

// Of the names, the one to list in each folder other than the first find's (parent
// `listed`), in the order those folders are first named.
std::vector<size_t> LinkNames(const std::vector<NameOfFile>& names, uint64_t listed) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < names.size(); ++i) {
    const uint64_t parent = names[i].value.parentRef & kRecordNumberMask;
    if (parent == listed) continue;
    auto same = std::find_if(chosen.begin(), chosen.end(), [&](size_t c) {
      return (names[c].value.parentRef & kRecordNumberMask) == parent;
    });
    if (same == chosen.end())
      chosen.push_back(i);
    else if (NameSpaceRank(names[i].value.nameSpace) < NameSpaceRank(names[*same].value.nameSpace))
      *same = i;
  }
  return chosen;
}

// The file-name values of a record without an attribute list, in attribute order.
std::vector<NameOfFile> RecordFileNames(const RecordContext& ctx, std::span<const uint8_t> rec) {
  namespace ah = attribute_header;
  std::vector<NameOfFile> out;
  const ByteReader r(rec.data(), rec.size());
  for (size_t at = ctx.header.firstAttribute; r.Has(at, ah::kCopySize);) {
    const uint16_t step = static_cast<uint16_t>(r.U32(at + ah::kLength) & 0xFFFF);
    if (step == 0) break;
    if (r.U32(at + ah::kType) == kAttrFileName && r.U8(at + ah::kNonResident) == 0) {
      const size_t pos = at + r.U16(at + ah::kValueOffset);
      if (r.Has(pos, file_name_value::kSize)) {
        const FileNameValue v = ParseFileNameValue(r.Sub(pos, file_name_value::kSize));
        out.push_back({v, FileNameBytes(rec, pos, v.nameLength)});
      }
    }
    at += step;
  }
  return out;
}

// The same of a record with an attribute list, from the values the list gathered.
std::vector<NameOfFile> ListedFileNames(const ListedFile& f) {
  std::vector<NameOfFile> out;
  for (const std::vector<uint8_t>& value : f.fileNames) {
    if (value.size() < file_name_value::kSize) continue;
    const ByteReader r(value.data(), value.size());
    const FileNameValue v = ParseFileNameValue(r.Sub(0, file_name_value::kSize));
    const size_t bytes =
        std::min<size_t>(value.size() - file_name_value::kName, 2 * size_t{v.nameLength});
    out.push_back({v, r.Sub(file_name_value::kName, bytes & ~size_t{1})});
  }
  return out;
}

// The find of a named stream beside its file's find `file`: named "file:stream",
// with the stream's own size and flags.
bool StreamFind(const FoundEntry& file, const NamedStream& stream, uint8_t number,
                FoundEntry* out) {
  const AttributeHeader& h = stream.header;
  if (!stream.found || stream.name.size() / 2 > kMaxNameUnits) return false;
  FoundEntry e = file;
  NtfsEntryData own = NtfsDataOf(file);
  uint16_t units[kMaxNameUnits];
  const size_t count = stream.name.size() / 2;
  for (size_t i = 0; i < count; ++i)
    units[i] = static_cast<uint16_t>(stream.name[2 * i] | (stream.name[2 * i + 1] << 8));
  std::string name(file.name.view());
  const size_t at = name.size();
  name += ':';
  AppendUtf16(&name, units, count);
  e.name.Set(name);
  if (e.name.size() <= at) return false;  // the file's name alone fills the room
  own.stream = number;
  own.streamNameAt = static_cast<uint16_t>(at);
  own.resident = h.nonResident ? 0 : 1;
  e.conditionFair = h.nonResident ? 1 : 0;
  e.fileSize = h.nonResident ? h.initializedSize : h.valueLength;
  SetSizeText(e);
  e.dataFlags = static_cast<uint8_t>((file.dataFlags & kDataIncomplete) | EntryDataFlags(h));
  SetNtfsData(e, own);
  *out = e;
  return true;
}

// The finds of a deleted file's record whose first find is file (the name the
// search chose): that one and its streams, then for every other folder that a name
// names the file under that name and its streams.
void AddRecordFinds(const FoundEntry& file, const std::vector<NameOfFile>& names,
                    const std::vector<NamedStream>& streams, RecordFinds* finds) {
  using enum EntryPlacer::Placing;
  auto withStreams = [&](const FoundEntry& f, EntryPlacer::Placing how) {
    finds->push_back({f, how});
    for (size_t i = 0; i < streams.size(); ++i) {
      FoundEntry s;
      if (StreamFind(f, streams[i], static_cast<uint8_t>(i + 1), &s))
        finds->push_back({s, kBeside});
    }
  };
  withStreams(file, kRecord);
  if (names.size() < 2) return;
  for (size_t i : LinkNames(names, NtfsDataOf(file).parentRef)) {
    FoundEntry link = file;
    NtfsEntryData own = NtfsDataOf(file);
    if (!ConvertName(names[i].units, names[i].value.nameLength, link)) continue;
    SetParent(names[i].value.parentRef, own);
    own.time = names[i].value.accessTime;
    SetNtfsData(link, own);
    withStreams(link, kLink);
  }
}

// What reading a record came to: passed over, read, or left for the scan's own
// thread because its attributes go on in other records (read only there).
enum class RecordRead { kSkipped, kRead, kNeedsVolume };

// Pass 1: the entry of a repaired folder record (its NTFS fields in own), or kSkipped.
RecordRead ReadFolderRecord(NtfsVolume* volume, RecordContext& ctx, std::span<uint8_t> rec,
                            FoundEntry& e, NtfsEntryData& own) {
  const AttributeIndex index = IndexAttributes(ctx, rec);
  // A large folder may keep its name in an extension record.
  if (FindIndexedAttribute(ctx, index, rec, kAttrAttributeList)) {
    if (!volume) return RecordRead::kNeedsVolume;
    ListedFile f;
    if (!ReadListedFile(*volume, ctx, rec, own.recordNumber, &f) || !LoadListedNames(ctx, f, e))
      return RecordRead::kSkipped;
  } else {
    if (!LoadFileName(ctx, index, rec, e)) return RecordRead::kSkipped;
    if (!LoadStandardInfo(ctx, index, rec)) return RecordRead::kSkipped;
  }
  own.time = ctx.standardInfo.creationTime;
  SetEntryTimes(ctx.standardInfo, e);
  e.kind = KindFromFlags(ctx.header.flags, ctx.fileName.flags);
  if (IsFolderKind(e.kind)) e.attributes = 0x10;
  SetParent(ctx.fileName.parentRef, own);
  own.sequence = ctx.header.sequence;
  SetNtfsData(e, own);
  return RecordRead::kRead;
}

// Pass 2 for a record with an attribute list: its data, name and standard
// information come from the records the list names.
bool ReadListedFileRecord(NtfsVolume& volume, RecordContext& ctx, std::span<uint8_t> rec,
                          FoundEntry& e, NtfsEntryData& own, RecordFinds* finds) {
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
  SetParent(ctx.fileName.parentRef, own);
  own.sequence = ctx.header.sequence;
  SetNtfsData(e, own);
  AddRecordFinds(e, ListedFileNames(f), f.streams, finds);
  return true;
}

// Pass 2: the finds of a repaired record that is neither a folder nor in use (the
// loop passes those over), or kSkipped.
RecordRead ReadDeletedFileRecord(NtfsVolume* volume, RecordContext& ctx, std::span<uint8_t> rec,
                                 FoundEntry& e, NtfsEntryData& own, RecordFinds* finds) {
  const AttributeIndex index = IndexAttributes(ctx, rec);
  if (FindIndexedAttribute(ctx, index, rec, kAttrAttributeList)) {
    if (!volume) return RecordRead::kNeedsVolume;
    return ReadListedFileRecord(*volume, ctx, rec, e, own, finds) ? RecordRead::kRead
                                                                  : RecordRead::kSkipped;
  }
  if (FindIndexedAttribute(ctx, index, rec, kAttrData)) {
    const size_t at = ctx.attrCursor;
    if (at + attribute_header::kResidentSize > rec.size()) return RecordRead::kSkipped;
    const bool nonResident = ctx.attr.nonResident != 0;
    if (!nonResident) {
      own.resident = 1;
      e.conditionFair = 0;
      e.fileSize = ctx.attr.valueLength;
    } else {
      if (at + attribute_header::kCopySize > rec.size() || !NonResidentHeaderFits(ctx, rec))
        return RecordRead::kSkipped;
      own.resident = 0;
      e.conditionFair = 1;
      e.fileSize = ctx.attr.initializedSize;
    }
    SetSizeText(e);
    e.dataFlags |= EntryDataFlags(ctx.attr);
  }
  if (!LoadFileName(ctx, index, rec, e)) return RecordRead::kSkipped;
  if (!LoadStandardInfo(ctx, index, rec)) return RecordRead::kSkipped;
  own.time = ctx.fileName.accessTime;
  SetEntryTimes(ctx.standardInfo, e);
  e.kind = ctx.header.flags == 0 ? kKindDeletedFile : kKindNtfsOther;
  SetParent(ctx.fileName.parentRef, own);
  own.sequence = ctx.header.sequence;
  SetNtfsData(e, own);
  // Most records hold one name and no stream: only the others are walked again.
  std::vector<NameOfFile> names;
  if (index.fileNames > 1) names = RecordFileNames(ctx, rec);
  std::vector<NamedStream> streams;
  if (index.namedData != AttributeIndex::kNone) streams = NamedStreams(ctx, rec);
  AddRecordFinds(e, names, streams, finds);
  return RecordRead::kRead;
}

// What one record gave the first pass: a folder, or a deleted file's finds (the
// finds [first, first + count) of its request), or the record is left for the scan's
// thread.
struct RecordResult {
  enum Kind : uint8_t { kFolder, kDeletedFile, kNeedsVolume } kind = kFolder;
  uint64_t n = 0;
  uint32_t first = 0, count = 0;
};

// What the stream's threads made of the records of one request.
struct ParsedRequest final : RecordStream::Parsed {
  std::vector<RecordResult> results;  // by record number
  RecordFinds finds;
  void Clear() override {
    results.clear();
    finds.clear();
  }
};

// Reads record n for the first pass: a folder's entry or a deleted file's finds are
// appended to finds. Records whose attributes go on in other records are read only
// with a volume to read those from; without one they are kNeedsVolume.
std::optional<RecordResult::Kind> ReadRecord(NtfsVolume* volume, std::span<uint8_t> rec, uint64_t n,
                                             uint64_t sector, const FoundEntry& blank,
                                             RecordFinds* finds) {
  RecordContext ctx;
  LoadRecordHeader(ctx, rec);
  const uint16_t flags = ctx.header.flags;
  // A file in use is never a find, whatever its attributes hold: most records
  // of a volume are passed over here, before any attribute is read (the flags
  // lie before the first sector end, which the repair alone changes).
  if ((flags & kRecordInUse) && !(flags & kRecordDirectory)) return std::nullopt;
  if (!ApplyFixups(ctx, rec)) return std::nullopt;
  FoundEntry e = blank;
  NtfsEntryData own = NtfsDataOf(e);
  own.recordNumber = n;
  e.name.Clear();
  e.startSector = sector;
  RecordRead read;
  const size_t before = finds->size();
  if (flags & kRecordDirectory) {
    read = ReadFolderRecord(volume, ctx, rec, e, own);
    if (read == RecordRead::kRead) finds->push_back({e, EntryPlacer::Placing::kRecord});
  } else {
    e.startCluster = sector;
    read = ReadDeletedFileRecord(volume, ctx, rec, e, own, finds);
  }
  if (read == RecordRead::kNeedsVolume) return RecordResult::kNeedsVolume;
  if (read != RecordRead::kRead || finds->size() == before) return std::nullopt;
  return flags & kRecordDirectory ? RecordResult::kFolder : RecordResult::kDeletedFile;
}

// Threads that read and parse a table of `bytes` beside the scan's own: up to three
// (more gained nothing measurable); none on a machine of one processor, nor for a
// table below 8 MiB, which is read sooner than threads are started.
unsigned ParseThreads(uint64_t bytes) {
  if (bytes < (uint64_t{8} << 20)) return 0;
  const unsigned n = std::thread::hardware_concurrency();
  return n <= 1 ? 0 : std::min(n - 1, 3u);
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
                                  void (*mark)(FoundEntryTable&, IProgressSink&), int threads) {
  IProgressSink& d = scan.Reports();
  FoundEntryTable& table = scan.Entries();
  NtfsScanState& state = NtfsState(scan);
  const char letter = v.driveLetter;
  state.scanStatus = NtfsScanResult::kScanned;
  scan.blankEntry.nothingFoundInside = 1;
  const FoundEntry blank = scan.blankEntry;

  auto fail = [&](NtfsScanResult status) {
    state.scanStatus = status;
    std::lock_guard lock(table.Mutex());
    table.Add(RoleEntry(blank, EntryRole::kEmptyVolume));
    return status;
  };

  NtfsVolume& volume = state.volume;
  // The stream's threads read the source while this one reads extension records:
  // one at a time, unless the source takes reads side by side.
  std::shared_ptr<SectorSource> source = scan.source;
  if (source && !source->ReadsInParallel()) source = std::make_shared<OneReadAtATime>(source);
  volume = MakeNtfsVolume(source, v);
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
    // Every record is read and parsed by the stream's threads; the records whose
    // attributes go on in other records are left for this thread, which alone reads
    // anything else of the volume.
    const FoundEntry blankFind = blank;
    RecordStream stream(
        volume, records, [] { return std::make_unique<ParsedRequest>(); },
        [&blankFind](uint64_t n, std::span<uint8_t> rec, uint64_t sector,
                     RecordStream::Parsed& parsed) {
          auto& p = static_cast<ParsedRequest&>(parsed);
          const size_t before = p.finds.size();
          if (const auto kind = ReadRecord(nullptr, rec, n, sector, blankFind, &p.finds))
            p.results.push_back({*kind, n, static_cast<uint32_t>(before),
                                 static_cast<uint32_t>(p.finds.size() - before)});
        },
        threads < 0 ? ParseThreads(MftScannedBytes(volume)) : static_cast<unsigned>(threads));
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
    RecordFinds own;  // of a record read here
    size_t request = SIZE_MAX, result = 0;
    for (uint64_t n = 0; n < records; ++n) {
      if ((n & 1023) == 0 && scan.StopRequested()) break;  // cancelled: the records read stand
      d.Post(events.FirstPass(n));
      const RecordStream::View v = stream.Read(n);
      if (v.record.empty()) continue;
      auto& p = static_cast<ParsedRequest&>(*v.parsed);
      if (v.request != request) {
        request = v.request;
        result = 0;
      }
      if (result >= p.results.size() || p.results[result].n != n) continue;
      const RecordResult& r = p.results[result++];
      std::span<const std::pair<FoundEntry, EntryPlacer::Placing>> finds(p.finds.data() + r.first,
                                                                         r.count);
      RecordResult::Kind kind = r.kind;
      if (kind == RecordResult::kNeedsVolume) {
        own.clear();
        const auto read = ReadRecord(&volume, v.record, n, v.sector, blank, &own);
        if (!read) continue;
        kind = *read;
        finds = own;
      }
      if (kind == RecordResult::kFolder) {
        placer.AddFolder(finds.front().first);
      } else {
        for (const auto& [find, how] : finds) placer.StageDeletedFile(find, how);
        deletedRecords.push_back(n);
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
        scan.deletedFilesFound += placer.AddStagedDeletedFile();
        ++next;
      }
    }
    deletedRecords = {};
    scan.unreadableSectors += stream.UnreadableSectors();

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
