#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "fs/ntfs/ntfs_data.h"
#include "fs/ntfs/ntfs_engine.h"
#include "fs/ntfs/ntfs_entry.h"
#include "fs/ntfs/ntfs_scan.h"
#include "fs/ntfs/ntfs_scan_internal.h"
#include "fs/ntfs/ntfs_state.h"
#include "tests/fs/ntfs/ntfs_builder.h"
#include "tests/fs/ntfs/read_back.h"
#include "tests/fs/ntfs/reference_placer.h"

namespace tvo::ntfs {
namespace {

using test::Bytes;
using test::NtfsVolumeBuilder;
using test::RecordBuilder;

constexpr uint64_t kSecond = 10000000;
constexpr uint64_t kT = 130000000000000000ull;  // some day in 2012

// The table the scan control sets up before calling the scan.
void PrepareDocument(test::ScanHarness& h, test::RecordingDisplay* display) {
  h.scan.SetReports(display);
  FoundEntry& b = h.scan.blankEntry;
  b = FoundEntry{};
  b.kind = 42;
  b.fileSize = 42;
  b.startSector = 123456789;
  std::strcpy(b.sizeText, "xxxxxxxxxx");
  h.entries.Add(RoleEntry(b, EntryRole::kDriveRoot));
  h.scan.deletedFilesFound = 0;
}

NtfsEntryData Own(const FoundEntry& e) { return NtfsDataOf(e); }

Bytes Folder(uint64_t parent, const std::u16string& name, uint64_t created, bool live = true,
             uint16_t sequence = 1) {
  return RecordBuilder(1024, live ? 3 : 2)
      .Sequence(sequence)
      .StandardInfo(created)
      .FileName(parent, name, 1, created, 0x10000000)
      .Disk();
}

Bytes File(uint64_t parent, const std::u16string& name, uint64_t accessed,
           const Bytes& data = {'h', 'i'}) {
  return RecordBuilder(1024, 0)
      .StandardInfo(accessed)
      .FileName(parent, name, 1, accessed)
      .ResidentData(data)
      .Disk();
}

std::string Listing(const FoundEntryTable& t) {
  std::ostringstream out;
  for (int64_t i = 0; i < t.GetSize(); ++i)
    out << t[i].depth << ' ' << t[i].name << ' ' << t[i].kind << (t[i].orphaned ? " o" : "")
        << '\n';
  return out.str();
}

struct ScanResult {
  test::ScanHarness h;  // the scan's, for the recovery after it
  NtfsScanResult status = NtfsScanResult::kScanned;
  std::vector<FoundEntry> entries;
  uint64_t found = 0, deleted = 0;
  test::RecordingDisplay display;
};

// Runs the scan over the image, with the indexed placer or the reference.
void RunScan(const Bytes& image, uint32_t records, bool reference, ScanResult* r,
             bool keepRecord0 = false) {
  test::ScanHarness& h = r->h;
  PrepareDocument(h, &r->display);
  NtfsVolumeBuilder b(image.size() / NtfsVolumeBuilder::kCluster, records);
  b.Image() = image;
  VolumeInfo v;
  h.scan.source = b.Mount(&v, keepRecord0);
  if (reference) {
    auto p = test::MakeReferencePlacer();
    r->status = ScanNtfsVolumeWith(h.scan, v, *p, test::ReferenceMarkAndPrune);
  } else {
    r->status = ScanNtfsVolume(h.scan, v);
  }
  const FoundEntryTable& t = h.entries;
  for (int64_t i = 0; i < t.GetSize(); ++i) r->entries.push_back(t[i]);
  r->found = h.scan.foundEntries;
  r->deleted = h.scan.deletedFilesFound;
  h.scan.SetReports(nullptr);
}

void ExpectSameTables(const ScanResult& a, const ScanResult& b) {
  ASSERT_EQ(a.status, b.status);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i)
    EXPECT_EQ(std::memcmp(&a.entries[i], &b.entries[i], sizeof(FoundEntry)), 0)
        << "entry " << i << ": " << a.entries[i].name << " / " << b.entries[i].name;
  EXPECT_EQ(a.found, b.found);
  EXPECT_EQ(a.deleted, b.deleted);
}

std::string Listing(const ScanResult& r) {
  FoundEntryTable t;
  for (const auto& e : r.entries) t.Add(e);
  return Listing(t);
}

// The crafted volume of the edge cases, each in a few records.
Bytes CraftedVolume(uint32_t records) {
  NtfsVolumeBuilder b(1024, records);
  b.PutRecord(5, Folder(5, u".", kT));
  // A deleted file under a live folder, below a live folder.
  b.PutRecord(30, Folder(5, u"docs", kT));
  b.PutRecord(31, Folder(30, u"inner", kT));
  b.PutRecord(32, File(31, u"a.txt", kT + 100 * kSecond));
  // A deleted file under a deleted folder; a live folder with nothing: pruned;
  // a deleted folder with nothing: pruned.
  b.PutRecord(33, Folder(5, u"old", kT, false));
  b.PutRecord(34, File(33, u"b.txt", kT + kSecond));
  b.PutRecord(35, Folder(5, u"empty", kT));
  b.PutRecord(36, Folder(5, u"gone", kT, false));
  // In the root folder.
  b.PutRecord(37, File(5, u"root.txt", kT));
  // The parent's record was reused by a folder made long after (its sequence number
  // moved on): two orphans under one reconstructed folder "41".
  b.PutRecord(38, File(41, u"orphan1.txt", kT));
  b.PutRecord(39, File(41, u"orphan2.txt", kT));
  b.PutRecord(41, Folder(5, u"reused", kT + 1000 * kSecond, true, 2));
  // A folder whose parent comes later in the table.
  b.PutRecord(20, Folder(45, u"child", kT));
  b.PutRecord(21, File(20, u"c.txt", kT));
  b.PutRecord(45, Folder(5, u"later", kT));
  // Two folders naming each other.
  b.PutRecord(50, Folder(51, u"loopA", kT));
  b.PutRecord(51, Folder(50, u"loopB", kT));
  b.PutRecord(52, File(50, u"l.txt", kT));
  b.PutRecord(56, File(51, u"m.txt", kT));
  // Records that are skipped: a live file, a torn record, a file with an attribute list.
  b.PutRecord(53, RecordBuilder(1024, 1).StandardInfo(kT).FileName(5, u"live").Disk());
  Bytes bad = File(5, u"badfix", kT);
  test::Put16(bad, 4, 600);
  b.PutRecord(54, bad);
  b.PutRecord(55, RecordBuilder(1024, 0)
                      .StandardInfo(kT)
                      .Attribute(0x20, Bytes(16, 0))
                      .FileName(5, u"listed")
                      .Disk());
  return b.Image();
}

class NtfsScanTest : public ::testing::Test {};

TEST_F(NtfsScanTest, CraftedTableEdgeCases) {
  ScanResult fast, ref;
  RunScan(CraftedVolume(64), 64, false, &fast);
  RunScan(CraftedVolume(64), 64, true, &ref);
  ASSERT_EQ(fast.status, NtfsScanResult::kScanned);
  // The second orphan goes in right after the reconstructed folder and takes its
  // orphaned mark; the first, appended with it, keeps its own.
  EXPECT_EQ(Listing(fast),
            "0 drive 42\n"
            "1 docs 3\n"
            "2 inner 3\n"
            "3 a.txt 2\n"
            "1 old 4\n"
            "2 b.txt 2\n"
            "1 later 3\n"
            "2 child 3\n"
            "3 c.txt 2\n"
            "1 loopA 3\n"
            "2 l.txt 2\n"
            "1 loopB 3\n"
            "2 m.txt 2\n"
            "1 root.txt 2\n"
            "1 41 4 o\n"
            "2 orphan2.txt 2 o\n"
            "2 orphan1.txt 2\n"
            "1 scan2 dummy 42\n")
      << Listing(fast);
  ExpectSameTables(fast, ref);
  EXPECT_EQ(fast.deleted, 8u);
  // Every entry put in, pruned ones and the reconstructed folder included; the
  // end marker not.
  EXPECT_EQ(fast.found, 20u);
  const FoundEntry& a = fast.entries[3];
  EXPECT_EQ(Own(a).recordNumber, 32u);
  EXPECT_EQ(Own(a).parentRef, 31u);
  EXPECT_EQ(Own(a).resident, 1);
  EXPECT_EQ(a.fileSize, 2u);
  EXPECT_STREQ(a.sizeText, "2");
  EXPECT_EQ(a.startSector, 16 * 8 + 64u);  // record 32, two sectors each
  EXPECT_EQ(a.startCluster, a.startSector);
  EXPECT_EQ(Own(a).time, kT + 100 * kSecond);
  EXPECT_EQ(fast.entries[1].nothingFoundInside, 0);
  EXPECT_EQ(fast.entries[1].attributes, 0x10);
  EXPECT_EQ(fast.entries[4].kind, 4);
  EXPECT_EQ(Own(fast.entries[14]).recordNumber, 41u);
  EXPECT_EQ(Own(fast.entries[14]).time, 0u);
  EXPECT_EQ(fast.entries[14].attributes, 0x10);
}

TEST_F(NtfsScanTest, ProgressTexts) {
  ScanResult r;
  RunScan(CraftedVolume(64), 64, false, &r);
  std::vector<std::string> want = {
      "status " + std::string(1, r.display.log[0][7]) + ": 首次 NTFS 扫描正在进行...",
      "create",
      "bar range 64 32",
      "dlg range 64 32",
      "bar step 1",
      "dlg step 1",
      "bar pos 0",
      "dlg pos 0",
      "1001 正在搜索已删除的文件...",
      "1000 已扫描的记录:",
      "1003 初步扫描",
      "1000 正在处理记录:",
      "1003 ",
      "1004 ",
      "status " + std::string(1, r.display.log[0][7]) + ": 二次 NTFS 扫描正在进行...",
      "bar pos 0",
      "dlg pos 0",
      "1000 已扫描的记录:",
      "1003 找到的已删除文件:",
      "1000 正在处理记录:",
      "1003 ",
      "1004 ",
  };
  EXPECT_EQ(r.display.log, want);
  EXPECT_EQ(r.display.steps, 4u * 64);
  EXPECT_EQ(r.display.repaints, 64u);
  EXPECT_TRUE(r.display.dialog);
  EXPECT_EQ(NtfsScanStatus(r.h.scan), NtfsScanResult::kScanned);
}

TEST_F(NtfsScanTest, RecordZeroUnreadable) {
  NtfsVolumeBuilder b;
  Bytes image = b.Image();  // record 0 all zeros: no fixups, no data attribute
  ScanResult r;
  RunScan(image, 64, false, &r, true);
  EXPECT_EQ(r.status, NtfsScanResult::kMftUnreadable);
  EXPECT_EQ(NtfsScanStatus(r.h.scan), NtfsScanResult::kMftUnreadable);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_STREQ(r.entries[0].name, "drive");
  EXPECT_STREQ(r.entries[1].name, "scan2 dummy");
  EXPECT_EQ(r.entries[1].role, EntryRole::kEmptyVolume);
  EXPECT_FALSE(r.display.dialog);
  EXPECT_EQ(r.found, 0u);
}

// A sector of the table that cannot be read loses only the records it holds, and is
// counted; the table's first records come from $MFTMirr where their own sectors
// cannot be read, or record 0 does not describe the table.
TEST_F(NtfsScanTest, BadSectorsInTheTable) {
  constexpr uint64_t kMirror = 8;
  NtfsVolumeBuilder b(1024, 64);
  b.SetMirror(kMirror);
  b.PutRecord(5, Folder(5, u".", kT));
  b.PutRecord(10, File(5, u"ten.txt", kT));
  b.PutRecord(11, File(5, u"eleven.txt", kT));
  VolumeInfo v;
  b.Mount(&v);  // writes record 0 and the mirror into the image
  const uint64_t r0 = b.RecordByte(0), mirror = kMirror * NtfsVolumeBuilder::kCluster;
  auto record = [&](uint64_t n, uint64_t sector) {
    const uint64_t at = b.RecordByte(n) + 512 * sector;
    return std::pair<uint64_t, uint64_t>{at, at + 512};
  };
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    bool damageRecord0;
    const char* listed;  // the finds' names, in table order
    uint64_t unreadable;
    NtfsScanResult status;
  } cases[] = {
      {"none", {}, false, "ten.txt eleven.txt", 0, NtfsScanResult::kScanned},
      {"record 0's first sector",
       {record(0, 0)},
       false,
       "ten.txt eleven.txt",
       0,
       NtfsScanResult::kScanned},
      {"record 0 and record 2",
       {{r0, r0 + 1024}, record(2, 1)},
       false,
       "ten.txt eleven.txt",
       0,
       NtfsScanResult::kScanned},
      {"record 0 damaged", {}, true, "ten.txt eleven.txt", 0, NtfsScanResult::kScanned},
      {"a deleted file's record",
       {record(10, 1)},
       false,
       "eleven.txt",
       1,
       NtfsScanResult::kScanned},
      {"two records",
       {record(10, 0), record(11, 0), record(11, 1)},
       false,
       "",
       3,
       NtfsScanResult::kScanned},
      {"record 0 and its copy",
       {record(0, 1), {mirror + 512, mirror + 1024}},
       false,
       "",
       0,
       NtfsScanResult::kMftUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NtfsVolumeBuilder copy = b;
    if (c.damageRecord0) copy.PutBytes(r0, Bytes(1024, 0));
    test::ScanHarness h;
    test::RecordingDisplay display;
    PrepareDocument(h, &display);
    h.scan.source = std::make_shared<test::BadSectorSource>(copy.Mount(&v, true), c.bad);
    EXPECT_EQ(ScanNtfsVolume(h.scan, v), c.status);
    std::string listed;
    for (int64_t i = 1; i < h.entries.GetSize(); ++i)
      if (h.entries[i].kind == kKindDeletedFile)
        listed += (listed.empty() ? "" : " ") + h.entries[i].name.str();
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(h.scan.unreadableSectors, c.unreadable);
    h.scan.SetReports(nullptr);
  }
}

TEST_F(NtfsScanTest, RecordSizeTooLarge) {
  test::ScanHarness h;
  ScanResult r;
  PrepareDocument(h, &r.display);
  NtfsVolumeBuilder b;
  VolumeInfo v;
  h.scan.source = b.Mount(&v);
  NtfsGeometry g = NtfsGeometryOf(v);
  g.mftRecordSize = 131072;
  SetNtfsGeometry(v, g);
  EXPECT_EQ(ScanNtfsVolume(h.scan, v), NtfsScanResult::kNoMemory);
  EXPECT_EQ(NtfsScanStatus(h.scan), NtfsScanResult::kNoMemory);
  EXPECT_EQ(h.entries.GetSize(), 2);
}

TEST_F(NtfsScanTest, TableRunningPastTheVolume) {
  test::ScanHarness h;
  // $MFT claims 64 clusters from the volume's last 4 and an allocated size far
  // beyond the volume: the records that lie on it are read (the large request
  // that fails is retried record by record), the count is bounded by the volume.
  NtfsVolumeBuilder b(1024, 256);
  b.SetMftRuns({{64, 1020}});
  b.PutRecord(5, Folder(5, u".", kT));
  b.PutRecord(10, File(5, u"near the end.txt", kT));
  VolumeInfo v;
  ScanResult r;
  PrepareDocument(h, &r.display);
  // Record 0 with an allocated size of 2^50 bytes.
  Bytes r0 = RecordBuilder(1024, 1)
                 .StandardInfo(1)
                 .FileName(5, u"$MFT")
                 .NonResidentData({{64, 1020}}, 1ull << 50, 1ull << 50, 1ull << 50)
                 .Disk();
  b.PutRecord(0, r0);
  h.scan.source = b.Mount(&v, true);
  EXPECT_EQ(ScanNtfsVolume(h.scan, v), NtfsScanResult::kScanned);
  EXPECT_EQ(MftRecordCount(NtfsState(h.scan).volume), 4096u);  // the volume's 4 MiB in records
  const FoundEntryTable& t = h.entries;
  ASSERT_EQ(t.GetSize(), 3);
  EXPECT_STREQ(t[1].name, "near the end.txt");
  EXPECT_EQ(r.display.log[2], "bar range 4096 32");
  h.scan.SetReports(nullptr);
}

// A deleted record with names in several folders is listed under each folder (its
// Win32 name there, else its POSIX one), every find of it followed by its named
// streams, all of them pointing at the one record; a folder is a name's parent when
// its record carries the name's sequence number, however late it was made.
TEST_F(NtfsScanTest, HardLinksAndStreamsOfADeletedFile) {
  NtfsVolumeBuilder b(1024, 64);
  b.PutRecord(5, Folder(5, u".", kT));
  b.PutRecord(30, Folder(5, u"docs", kT));
  b.PutRecord(31, Folder(5, u"Links", kT + 1000 * kSecond));
  b.PutRecord(32, Folder(5, u"old", kT + 1000 * kSecond, false, 2));  // deleted since
  b.PutRecord(33, Folder(5, u"reused", kT + 1000 * kSecond, true, 3));
  const Bytes big = test::Bytes(3 * NtfsVolumeBuilder::kCluster, 0x5A);
  b.PutBytes(200 * NtfsVolumeBuilder::kCluster, big);
  b.PutRecord(40, RecordBuilder(1024, 0)
                      .StandardInfo(kT)
                      .FileName(30, u"REPORT~1.DOC", 2, kT)
                      .FileName(30, u"report.docx", 1, kT)
                      .FileName(31, u"second.dat", 0, kT)
                      .FileName(31, u"Second.dat", 1, kT)
                      .FileName(32, u"posix only", 0, kT)
                      .ResidentData({'h', 'i'})
                      .ResidentData({'z', 'o', 'n', 'e'})
                      .Named(u"Zone.Identifier")
                      .NonResidentData({{3, 200}}, big.size(), big.size(), big.size() - 7)
                      .Named(u"big")
                      .Disk());
  b.PutRecord(41, RecordBuilder(1024, 0)
                      .StandardInfo(kT)
                      .FileName(5, u"a:b.txt", 0, kT)
                      .ResidentData({'a'})
                      .ResidentData({'1'})
                      .Named(u"s1")
                      .ResidentData({'2', '2'})
                      .Named(u"s2")
                      .Disk());
  b.PutRecord(42, File(33, u"lost.dat", kT));  // its folder's record was reused since
  ScanResult fast, ref;
  RunScan(b.Image(), 64, false, &fast);
  RunScan(b.Image(), 64, true, &ref);
  EXPECT_EQ(Listing(fast),
            "0 drive 42\n"
            "1 docs 3\n"
            "2 report.docx 2\n"
            "2 report.docx:Zone.Identifier 2\n"
            "2 report.docx:big 2\n"
            "1 Links 3\n"
            "2 Second.dat 2\n"
            "2 Second.dat:Zone.Identifier 2\n"
            "2 Second.dat:big 2\n"
            "1 old 4\n"
            "2 posix only 2\n"
            "2 posix only:Zone.Identifier 2\n"
            "2 posix only:big 2\n"
            "1 a:b.txt 2\n"
            "1 a:b.txt:s1 2\n"
            "1 a:b.txt:s2 2\n"
            "1 33 4 o\n"
            "2 lost.dat 2\n"
            "1 scan2 dummy 42\n");
  ExpectSameTables(fast, ref);
  EXPECT_EQ(fast.deleted, 13u);

  // Every find of record 40 reads its own data; the streams are written as
  // "file_stream", a file whose own name holds ':' keeps it.
  const Engine& engine = NtfsFileSystem();
  struct Find {
    size_t row;
    uint8_t stream;
    uint64_t size;
    std::string bytes;
    const char* recovered;
  } finds[] = {
      {2, 0, 2, "hi", "report.docx"},
      {3, 1, 4, "zone", "report.docx_Zone.Identifier"},
      {8, 2, big.size() - 7, std::string(big.size() - 7, 0x5A), "Second.dat_big"},
      {11, 1, 4, "zone", "posix only_Zone.Identifier"},
      {13, 0, 1, "a", "a:b.txt"},
      {15, 2, 2, "22", "a:b.txt_s2"},
  };
  for (const Find& f : finds) {
    const FoundEntry& e = fast.entries[f.row];
    SCOPED_TRACE(e.name.str());
    EXPECT_EQ(Own(e).recordNumber, f.row < 13 ? 40u : 41u);
    EXPECT_EQ(Own(e).stream, f.stream);
    EXPECT_EQ(e.fileSize, f.size);
    EXPECT_EQ(engine.RecoveredName(e), f.recovered);
    RecoverBase refused = RecoverBase::kRecovered;
    const auto data =
        OpenNtfsData(NtfsState(fast.h.scan).volume, Own(e).recordNumber, &refused, Own(e).stream);
    ASSERT_NE(data, nullptr);
    const test::ReadBack r = test::ReadBackData(*data);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.bytes, f.bytes);
  }
  EXPECT_EQ(Own(fast.entries[8]).resident, 0);
  EXPECT_EQ(Own(fast.entries[8]).parentRef, 31u);
}

// A deleted file whose attributes go on in an extension record: its streams are
// numbered by the list's first pieces, listed with the headers their records hold,
// and read from there (a stream whose record is gone keeps its number, unlisted).
TEST_F(NtfsScanTest, StreamsOfAFileWithAnAttributeList) {
  NtfsVolumeBuilder b(1024, 64);
  b.PutRecord(5, Folder(5, u".", kT));
  const Bytes far = Bytes(2 * NtfsVolumeBuilder::kCluster, 0x3C);
  b.PutBytes(300 * NtfsVolumeBuilder::kCluster, far);
  Bytes list;
  auto entry = [&](uint32_t type, uint64_t record, uint16_t id, const std::u16string& name = u"") {
    const size_t at = list.size();
    const size_t length = (26 + 2 * name.size() + 7) & ~size_t{7};
    list.resize(at + length, 0);
    test::Put32(list, at, type);
    test::Put16(list, at + 4, static_cast<uint16_t>(length));
    list[at + 6] = static_cast<uint8_t>(name.size());
    list[at + 7] = 26;
    test::Put64(list, at + 16, record | (uint64_t{1} << 48));
    test::Put16(list, at + 24, id);
    for (size_t i = 0; i < name.size(); ++i) test::Put16(list, at + 26 + 2 * i, name[i]);
  };
  entry(0x10, 20, 0);
  entry(0x30, 20, 1);
  entry(0x80, 20, 3);
  entry(0x80, 21, 0, u"gone");  // its record is in use by another file now
  entry(0x80, 22, 0, u"far");
  entry(0x80, 22, 1, u"near");
  b.PutRecord(20, RecordBuilder(1024, 0)
                      .StandardInfo(kT)
                      .FileName(5, u"listed.bin", 1, kT)
                      .Attribute(0x20, list)
                      .ResidentData({'o', 'w', 'n'})
                      .Disk());
  b.PutRecord(21, File(5, u"other", kT));
  b.PutRecord(22, RecordBuilder(1024, 0)
                      .BaseRecord(20 | (uint64_t{1} << 48))
                      .NonResidentData({{2, 300}}, far.size(), far.size(), far.size() - 3)
                      .Named(u"far")
                      .ResidentData({'n', 'e', 'a', 'r'})
                      .Named(u"near")
                      .Disk());
  ScanResult r;
  RunScan(b.Image(), 64, false, &r);
  EXPECT_EQ(Listing(r),
            "0 drive 42\n"
            "1 listed.bin 2\n"
            "1 listed.bin:far 2\n"
            "1 listed.bin:near 2\n"
            "1 other 2\n"
            "1 scan2 dummy 42\n");
  const struct {
    size_t row;
    uint8_t stream;
    std::string bytes;
  } finds[] = {
      {1, 0, "own"},
      {2, 2, std::string(far.size() - 3, 0x3C)},
      {3, 3, "near"},
  };
  for (const auto& f : finds) {
    const FoundEntry& e = r.entries[f.row];
    SCOPED_TRACE(e.name.str());
    EXPECT_EQ(Own(e).stream, f.stream);
    EXPECT_EQ(e.fileSize, f.bytes.size());
    RecoverBase refused = RecoverBase::kRecovered;
    const auto data = OpenNtfsData(NtfsState(r.h.scan).volume, 20, &refused, f.stream);
    ASSERT_NE(data, nullptr);
    const test::ReadBack back = test::ReadBackData(*data);
    EXPECT_EQ(back.result, 1);
    EXPECT_EQ(back.bytes, f.bytes);
  }
  // The stream whose record went: nothing to read.
  RecoverBase refused = RecoverBase::kRecovered;
  const auto gone = OpenNtfsData(NtfsState(r.h.scan).volume, 20, &refused, 1);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(test::ReadBackData(*gone).bytes, "");
}

TEST_F(NtfsScanTest, DataAttributeFlagsAndSizes) {
  NtfsVolumeBuilder b(1024, 32);
  auto nonres = [](uint16_t flags) {
    RecordBuilder rb(1024, 0);
    rb.StandardInfo(kT).FileName(5, u"f").NonResidentData({{2, 500}}, 8192, 7000, 5000, flags);
    return rb;
  };
  b.PutRecord(16, nonres(0x0001).Disk());
  b.PutRecord(17, nonres(0x4000).Disk());
  b.PutRecord(18, nonres(0x8000).Disk());
  b.PutRecord(19, nonres(0x8001).Disk());
  b.PutRecord(20, RecordBuilder(1024, 0)
                      .StandardInfo(kT)
                      .FileName(5, u"res")
                      .ResidentData(Bytes(10, 1), 0x0001)
                      .Disk());
  b.PutRecord(21, RecordBuilder(1024, 0).StandardInfo(kT).FileName(5, u"nodata").Disk());
  // A non-resident header in an attribute too short for it: the record is skipped.
  RecordBuilder shortHdr = nonres(0);
  Bytes r = shortHdr.Plain();
  test::Put32(r, shortHdr.AttributeOffset(2) + 4, 56);
  test::Put16(r, 6, 1);
  b.PutRecord(22, r);
  ScanResult s;
  RunScan(b.Image(), 32, false, &s);
  ASSERT_EQ(s.status, NtfsScanResult::kScanned);
  std::map<uint64_t, FoundEntry> byRecord;
  for (const auto& e : s.entries) byRecord[Own(e).recordNumber] = e;
  EXPECT_EQ(byRecord[16].dataFlags, 1);
  EXPECT_EQ(byRecord[17].dataFlags, 2);
  EXPECT_EQ(byRecord[18].dataFlags, 4);
  EXPECT_EQ(byRecord[19].dataFlags, 0);
  EXPECT_EQ(byRecord[17].fileSize, 5000u);  // the initialized size
  EXPECT_EQ(Own(byRecord[17]).resident, 0);
  EXPECT_EQ(byRecord[17].conditionFair, 1);
  EXPECT_STREQ(byRecord[17].sizeText, "5000");
  EXPECT_EQ(byRecord[20].dataFlags, 0);  // compressed but resident
  EXPECT_EQ(Own(byRecord[20]).resident, 1);
  EXPECT_EQ(byRecord[20].fileSize, 10u);
  EXPECT_EQ(byRecord[21].fileSize, 42u);
  EXPECT_STREQ(byRecord[21].sizeText, "xxxxxxxxxx");
  EXPECT_EQ(byRecord.count(22), 0u);
}

TEST_F(NtfsScanTest, NameRunningPastTheRecordIsBounded) {
  NtfsVolumeBuilder b(1024, 32);
  RecordBuilder rb(1024, 0);
  rb.StandardInfo(kT).FileName(5, u"abc");
  Bytes r = rb.Plain();
  // Move the file-name value to the end of the record, with a name of 255 units.
  const size_t at = rb.AttributeOffset(1);
  const size_t value = 1024 - 66 - 6;
  Bytes fn(r.begin() + at + 24, r.begin() + at + 24 + 72);
  test::Put16(r, at + 20, static_cast<uint16_t>(value - at));
  for (size_t i = 0; i < 72 && value + i < 1024; ++i) r[value + i] = fn[i];
  r[value + 64] = 255;
  test::Put16(r, 6, 1);  // no fixups over the moved bytes
  b.PutRecord(16, r);
  ScanResult s;
  RunScan(b.Image(), 32, false, &s);
  ASSERT_EQ(s.status, NtfsScanResult::kScanned);
  bool seen = false;
  for (const auto& e : s.entries)
    if (Own(e).recordNumber == 16) {
      seen = true;
      EXPECT_STREQ(e.name, "abc");
    }
  EXPECT_TRUE(seen);
}

// Random tables of folders and files with parents, times and flags picked from
// small sets, so that reused parents, loops, late parents and reconstructed
// folders all turn up; the indexed scan must give the reference's table.
// The threads that read and parse the table ahead of the scan give the very table
// the scan makes reading every record itself: over a table of many requests with
// folders, deleted files with streams and second names, files whose attributes go
// on in extension records (read by the scan's own thread), and bad sectors, read
// side by side or one at a time.
TEST_F(NtfsScanTest, ReadAheadThreadsGiveTheSameTable) {
  const uint32_t records = 1500;
  NtfsVolumeBuilder b(4096, records);
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  b.PutRecord(5, Folder(5, u".", kT));
  for (uint32_t n = 6; n + 1 < records; ++n) {
    const std::u16string name = u"f" + std::u16string(1, char16_t(u'a' + n % 26)) +
                                std::u16string(1, char16_t(u'a' + n / 26 % 26));
    const uint64_t parent = pick(3) == 0 ? 5 : 6 + pick(200);
    switch (pick(6)) {
      case 0: b.PutRecord(n, Folder(parent, name, kT, pick(2) == 0)); break;
      case 1:
        b.PutRecord(n, RecordBuilder(1024, 1).StandardInfo(kT).FileName(5, name).Disk());
        break;
      case 2: {
        RecordBuilder r(1024, 0);
        r.StandardInfo(kT).FileName(parent, name, 1, kT);
        if (pick(2)) r.FileName(6 + pick(200), name + u"2", 0, kT);
        r.ResidentData(Bytes(pick(30), 1)).ResidentData({'s'}).Named(u"side");
        b.PutRecord(n, r.Disk());
        break;
      }
      case 3: {
        // Its data in the next record, which the list names.
        Bytes list;
        auto entry = [&](uint32_t type, uint64_t record, uint16_t id) {
          const size_t at = list.size();
          list.resize(at + 32, 0);
          test::Put32(list, at, type);
          test::Put16(list, at + 4, 32);
          list[at + 7] = 26;
          test::Put64(list, at + 16, record | (uint64_t{1} << 48));
          test::Put16(list, at + 24, id);
        };
        entry(0x10, n, 0);
        entry(0x30, n, 1);
        entry(0x80, n + 1, 0);
        b.PutRecord(n, RecordBuilder(1024, 0)
                           .StandardInfo(kT)
                           .FileName(parent, name, 1, kT)
                           .Attribute(0x20, list)
                           .Disk());
        b.PutRecord(n + 1, RecordBuilder(1024, 0)
                               .BaseRecord(n | (uint64_t{1} << 48))
                               .ResidentData(Bytes(5, 9))
                               .Disk());
        ++n;
        break;
      }
      default: b.PutRecord(n, File(parent, name, kT)); break;
    }
  }
  VolumeInfo v;
  b.Mount(&v);
  std::vector<std::pair<uint64_t, uint64_t>> bad;
  for (uint64_t n : {300, 301, 777, 1200})
    bad.push_back({b.RecordByte(n) + 512, b.RecordByte(n) + 1024});
  struct Run {
    std::vector<FoundEntry> entries;
    uint64_t unreadable = 0, deleted = 0;
  };
  auto scan = [&](int threads, bool badSectors) {
    Run r;
    test::ScanHarness h;
    test::RecordingDisplay display;
    PrepareDocument(h, &display);
    NtfsVolumeBuilder copy = b;
    std::shared_ptr<SectorSource> source = copy.Mount(&v, true);
    if (badSectors) source = std::make_shared<test::BadSectorSource>(source, bad);
    h.scan.source = source;
    auto placer = MakeIndexedPlacer();
    EXPECT_EQ(ScanNtfsVolumeWith(h.scan, v, *placer, MarkAndPrune, threads),
              NtfsScanResult::kScanned);
    for (int64_t i = 0; i < h.entries.GetSize(); ++i) r.entries.push_back(h.entries[i]);
    r.unreadable = h.scan.unreadableSectors;
    r.deleted = h.scan.deletedFilesFound;
    h.scan.SetReports(nullptr);
    return r;
  };
  for (const bool badSectors : {false, true}) {
    SCOPED_TRACE(badSectors ? "read one at a time, with bad sectors" : "read side by side");
    const Run alone = scan(0, badSectors);
    EXPECT_GT(alone.entries.size(), 500u);
    // The files whose data lies in their extension record are there.
    EXPECT_GT(std::count_if(alone.entries.begin(), alone.entries.end(),
                            [](const FoundEntry& e) { return e.kind == 2 && e.fileSize == 5; }),
              20);
    EXPECT_EQ(alone.unreadable, badSectors ? 4u : 0u);
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      const Run side = scan(threads, badSectors);
      ASSERT_EQ(side.entries.size(), alone.entries.size());
      for (size_t i = 0; i < side.entries.size(); ++i)
        EXPECT_EQ(std::memcmp(&side.entries[i], &alone.entries[i], sizeof(FoundEntry)), 0)
            << "entry " << i << ": " << side.entries[i].name;
      EXPECT_EQ(side.unreadable, alone.unreadable);
      EXPECT_EQ(side.deleted, alone.deleted);
    }
  }
}

TEST_F(NtfsScanTest, IndexedPlacementMatchesTheReference) {
  int reconstructed = 0, underRoot = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const uint32_t records = 256;
    NtfsVolumeBuilder b(1024, records);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const uint64_t times[] = {0,          kT, kT + 4 * kSecond, kT + 6 * kSecond, kT - 6 * kSecond,
                              3 * kSecond};
    for (uint32_t n = 6; n < records; ++n) {
      if (pick(5) == 0) continue;
      // Parent 0 names the root entry's record number.
      const uint64_t parent = pick(4) == 0 ? 5 : pick(12) == 0 ? 0 : 6 + pick(records + 20);
      const uint64_t t = times[pick(6)];
      const uint16_t flagsChoice[] = {0, 0, 1, 2, 2, 3, 3, 6};
      const uint16_t flags = flagsChoice[pick(8)];
      const std::u16string name = u"n" + std::u16string(1, char16_t(u'A' + n % 26)) +
                                  std::u16string(1, char16_t(u'a' + n / 26 % 26));
      RecordBuilder rb(1024, flags);
      rb.StandardInfo(t).FileName(parent, name, 1, times[pick(6)], pick(2) ? 0x10000000u : 0);
      if (!(flags & 2)) rb.ResidentData(Bytes(pick(40), 7));
      b.PutRecord(n, rb.Disk());
    }
    ScanResult fast, ref;
    RunScan(b.Image(), records, false, &fast);
    RunScan(b.Image(), records, true, &ref);
    ExpectSameTables(fast, ref);
    for (const auto& e : fast.entries) {
      reconstructed += e.kind == 4 && e.orphaned && Own(e).time == 0 && e.depth == 1;
      underRoot += e.depth == 1 && Own(e).parentRef == 0;
    }
    if (HasFailure()) {
      ADD_FAILURE() << Listing(fast) << "---\n" << Listing(ref);
      break;
    }
  }
  EXPECT_GT(reconstructed, 40);
  EXPECT_GT(underRoot, 0);
}

}  // namespace
}  // namespace tvo::ntfs

namespace tvo::ntfs {
namespace {

// Damaged tables: random bytes of the records changed. Every scan ends with a
// status and a table, and every entry it lists can be asked for its data.
TEST_F(NtfsScanTest, DamagedTablesEndCleanly) {
  const Bytes clean = CraftedVolume(64);
  const uint64_t mftStart = 16 * NtfsVolumeBuilder::kCluster;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Bytes image = clean;
    // Record 0 is rewritten by the mount; damage the others, and now and then it too.
    for (int i = 0; i < 60; ++i) {
      const uint64_t at = mftStart + 1024 + rng() % (63 * 1024);
      image[at] = static_cast<uint8_t>(rng());
    }
    ScanResult r;
    RunScan(image, 64, false, &r);
    ASSERT_TRUE(r.status == NtfsScanResult::kScanned || r.status == NtfsScanResult::kMftUnreadable)
        << static_cast<int>(r.status);
    ASSERT_GE(r.entries.size(), 2u);
    ScanResult ref;
    RunScan(image, 64, true, &ref);
    ExpectSameTables(r, ref);
    EXPECT_EQ(r.entries.back().role, EntryRole::kEmptyVolume);
    for (const FoundEntry& e : r.entries) {
      if (e.kind != kKindDeletedFile) continue;
      RecoverBase refused = RecoverBase::kRecovered;
      const auto data = OpenNtfsData(NtfsState(r.h.scan).volume, Own(e).recordNumber, &refused);
      if (!data) continue;
      const RecoverBase result = static_cast<RecoverBase>(test::ReadBackData(*data).result);
      EXPECT_TRUE(result == RecoverBase::kRecovered || result == RecoverBase::kNtfsNoData ||
                  result == RecoverBase::kDamagedData)
          << static_cast<int>(result);
    }
  }
}

}  // namespace
}  // namespace tvo::ntfs
