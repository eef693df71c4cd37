/*
 * Builds FAT12, FAT16 and FAT32 volumes in memory and drives the FAT engine's scan over them, or
 * over image files, one phase at a time. FatImage writes a boot sector and has the engine analyse
 * it; the helpers that place FAT entries, clusters and folder slots then work from the resulting
 * geometry. Register hands the drive registry a copy of the bytes, so an image must be complete
 * before that call. PrepareFatScan, RunFatFirstScan and RunFatSecondScan follow in this order,
 * sharing the harness's current scan and entry table, which the last functions read back for
 * comparison.
 */
#include "tests/fs/fat/fat_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "fs/fat/fat_engine.h"
#include "fs/fat/fat_scan.h"
#include "io/byte_reader.h"
#include "os/drives.h"
#include "tests/support/images.h"

namespace tvo::test {

namespace {
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
}  // namespace

// The name is given as stored, without a dot and padded with blanks to 11 bytes; longer input is
// cut. The one date serves as creation, access and write date. The cluster is split: 0x12345 puts
// 1 at offset 20 and 0x2345 at offset 26.
Slot ShortEntry(const std::string& name11, uint8_t attr, uint32_t cluster, uint32_t size,
                uint16_t date, uint16_t time) {
  Slot s{};
  for (size_t i = 0; i < 11; ++i) s[i] = i < name11.size() ? static_cast<uint8_t>(name11[i]) : ' ';
  s[11] = attr;
  Put16(&s[14], time);
  Put16(&s[16], date);
  Put16(&s[18], date);
  Put16(&s[20], static_cast<uint16_t>(cluster >> 16));
  Put16(&s[22], time);
  Put16(&s[24], date);
  Put16(&s[26], static_cast<uint16_t>(cluster));
  Put32(&s[28], size);
  return s;
}

// Rotates the sum right by one bit before adding each name byte. It covers the first byte as it
// stands, so an entry already marked 0xE5 gives another sum than the live one.
uint8_t Checksum(const Slot& e) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// Returns the slots in disk order, last piece first, ready to be put right before the short entry.
// A name of 20 units gives two: units 13 to 19 marked 0x42, then units 0 to 12 marked 0x01. An
// empty name gives none.
std::vector<Slot> LongEntries(const std::u16string& name, uint8_t checksum, bool deleted) {
  static constexpr size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const size_t pieces = (name.size() + 12) / 13;
  std::vector<Slot> out;
  for (size_t p = pieces; p-- > 0;) {
    Slot s{};
    s[0] = static_cast<uint8_t>(p + 1) | (p + 1 == pieces ? 0x40 : 0);
    // The deletion mark replaces the sequence number, so only the order of the slots still tells
    // the pieces apart.
    if (deleted) s[0] = 0xE5;
    s[11] = 0x0F;
    s[13] = checksum;
    for (size_t k = 0; k < 13; ++k) {
      const size_t i = p * 13 + k;
      // One zero ends the name and 0xFFFF fills the rest. A name of exactly 13 units fills its
      // slot and gets neither.
      uint16_t u = i < name.size() ? name[i] : (i == name.size() ? 0 : 0xFFFF);
      Put16(&s[kOffsets[k]], u);
    }
    out.push_back(s);
  }
  return out;
}

FatImage::FatImage(FatKind kind, uint32_t totalSectors, uint8_t spc, uint32_t spf,
                   uint16_t rootEntries) {
  bytes.assign(static_cast<size_t>(totalSectors) * 512, 0);
  uint8_t* b = bytes.data();
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "TESTFAT ", 8);
  Put16(b + 11, 512);
  b[13] = spc;
  const bool f32 = kind == FatKind::k32;
  Put16(b + 14, f32 ? 32 : 1);
  b[16] = 2;
  Put16(b + 17, f32 ? 0 : rootEntries);
  // Only one of the two sector counts is set, the other stays 0: 65535 sectors still fit the
  // 16-bit field, 65536 need the 32-bit one. FAT32 uses the latter at any size.
  if (!f32 && totalSectors < 0x10000)
    Put16(b + 19, static_cast<uint16_t>(totalSectors));
  else
    Put32(b + 32, totalSectors);
  b[21] = 0xF8;
  Put16(b + 24, 32);
  Put16(b + 26, 2);
  if (f32) {
    Put32(b + 36, spf);
    Put32(b + 44, 2);
    Put16(b + 48, 1);
    Put16(b + 50, 6);
    b[66] = 0x29;
    Put32(b + 67, 0x12345678);
    std::memcpy(b + 71, "NO NAME    ", 11);
    std::memcpy(b + 82, "FAT32   ", 8);
  } else {
    Put16(b + 22, static_cast<uint16_t>(spf));
    b[38] = 0x29;
    Put32(b + 39, 0x12345678);
    std::memcpy(b + 43, "NO NAME    ", 11);
    std::memcpy(b + 54, kind == FatKind::k12 ? "FAT12   " : "FAT16   ", 8);
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  info.osFsName = f32 ? "FAT32" : "FAT";
  info.driveType = kDriveFixed;
  EXPECT_EQ(FatFileSystem().AnalyzeBytes(info, {b, 512}), AnalyzeResult::kAnalyzed);
  info.analysedBy = &FatFileSystem();
  // The reserved entries can only be written now, since SetFat takes the FAT's place and entry
  // width from the analysed geometry.
  SetFat(0, 0x0FFFFFF8 & Geo().entryMask);
  SetFat(1, Geo().entryMask);
  // The FAT32 root is a chain of its own, here of the single cluster 2; without an end mark that
  // cluster would count as free.
  if (f32) SetFat(2, 0x0FFFFFFF);
}

// Writes every copy of the FAT, so that they agree. The cluster number is not checked against the
// FAT's size.
void FatImage::SetFat(uint32_t c, uint32_t value) {
  const FatGeometry& g = Geo();
  for (uint32_t t = 0; t < g.fatCount; ++t) {
    uint8_t* fat =
        bytes.data() + (static_cast<size_t>(g.reservedSectors) + t * g.sectorsPerFat) * 512;
    if (g.IsFat32()) {
      Put32(fat + c * 4, value);
    } else if (g.type == FatType::kFat16) {
      Put16(fat + c * 2, static_cast<uint16_t>(value));
    } else {
      // Two 12-bit entries share three bytes. Entry 3 starts at byte 4: for 0xABC the high half of
      // that byte becomes C and byte 5 becomes 0xAB, while the low half, part of entry 2, is kept.
      uint8_t* p = fat + c * 3 / 2;
      if (c & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value << 4));
        p[1] = static_cast<uint8_t>(value >> 4);
      } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }
}

// Reads the first copy only. For FAT32 the top four bits are masked off, as they are not part of
// the cluster number.
uint32_t FatImage::Fat(uint32_t c) const {
  const FatGeometry& g = Geo();
  const uint8_t* fat = bytes.data() + static_cast<size_t>(g.reservedSectors) * 512;
  ByteReader r(fat, static_cast<size_t>(g.sectorsPerFat) * 512);
  if (g.IsFat32()) return r.U32(c * 4) & 0x0FFFFFFF;
  if (g.type == FatType::kFat16) return r.U16(c * 2);
  const uint16_t w = r.U16(c * 3 / 2);
  return (c & 1) ? w >> 4 : w & 0xFFF;
}

// Needs c to be at least 2, the number of the first data cluster.
uint8_t* FatImage::Cluster(uint32_t c) {
  return bytes.data() +
         (static_cast<size_t>(c - 2) * Geo().sectorsPerCluster + Geo().firstDataSector) * 512;
}

uint8_t* FatImage::Root() {
  if (Geo().IsFat32()) return Cluster(2);
  return bytes.data() + static_cast<size_t>(Geo().rootDirSector) * 512;
}

// For FAT32 this is the first cluster alone, even if a test has made the root's chain longer.
size_t FatImage::RootBytes() const {
  if (Geo().IsFat32()) return Geo().bytesPerCluster;
  return static_cast<size_t>(Geo().rootDirSectors) * 512;
}

// The slots must fit the folder's space: a 512-byte cluster holds 16.
void FatImage::PutSlots(uint8_t* folder, size_t firstSlot, const std::vector<Slot>& slots) {
  for (size_t i = 0; i < slots.size(); ++i)
    std::memcpy(folder + (firstSlot + i) * 32, slots[i].data(), 32);
}

VolumeInfo FatImage::Register(DriveRegistry& drives) const {
  auto copy = std::make_shared<const std::vector<uint8_t>>(bytes);
  VolumeInfo v = info;
  drives.Clear();  // one volume per test: the 26 letters would run out
  v.driveLetter = drives.RegisterMemoryDrive(copy, "fat-test.img");
  return v;
}

void ChangeGeometry(VolumeInfo& v, const std::function<void(FatGeometry&)>& change) {
  // The change is made on a fresh copy, as copies of a VolumeInfo can share one geometry. The
  // sizes that the volume repeats are then updated to match.
  auto g = std::make_shared<FatGeometry>(FatGeometryOf(v));
  change(*g);
  v.bytesPerSector = g->bytesPerSector;
  v.sectorsPerCluster = g->sectorsPerCluster;
  v.bytesPerCluster = g->bytesPerCluster;
  v.geometry = std::move(g);
}

ScanHarness::ScanHarness() { NewScan(); }
ScanHarness::~ScanHarness() = default;

VolumeScan& ScanHarness::NewScan() {
  // The old scan is destroyed before its successor takes over the same table and drives;
  // references to it end here.
  scan_.reset();
  scan_ = std::make_unique<VolumeScan>(entries, drives, options);
  scan_->SetReports(reports_);
  return *scan_;
}

void ScanHarness::SetReports(IProgressSink* sink) {
  reports_ = sink;
  scan_->SetReports(sink);
}

VolumeInfo RegisterImageVolume(ScanHarness& h, const std::string& imageName) {
  const std::string path = ImagePath(imageName);
  int err = 0;
  h.drives.Clear();
  std::vector<char> letters = h.drives.RegisterImage(path, &err);
  VolumeInfo v;
  EXPECT_EQ(letters.size(), 1u) << path << " errno " << err;
  if (letters.empty()) return v;
  v.driveLetter = letters[0];
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> sector(512);
  f.read(reinterpret_cast<char*>(sector.data()), 512);
  // Real images go through the engine's own analysis, as a scan would.
  v.osFsName = std::memcmp(sector.data() + 82, "FAT32", 5) == 0 ? "FAT32" : "FAT";
  v.driveType = kDriveFixed;
  EXPECT_EQ(FatFileSystem().AnalyzeBytes(v, sector), AnalyzeResult::kAnalyzed) << imageName;
  v.analysedBy = &FatFileSystem();
  return v;
}

// The scan keeps a pointer to v, so v must outlive it. A failed ASSERT leaves only this function,
// not the calling test.
void PrepareFatScan(ScanHarness& h, VolumeInfo& v) {
  VolumeScan& scan = h.NewScan();
  scan.volume = &v;
  int err = 0;
  std::unique_ptr<SectorSource> source = h.drives.OpenDrive(v.driveLetter, &err);
  ASSERT_TRUE(source) << "errno " << err;
  scan.source = std::move(source);
  ASSERT_TRUE(State(h).LoadTable());
  FoundEntry& b = scan.blankEntry;
  b = FoundEntry{};
  b.kind = 42;
  b.fileSize = 42;
  b.startSector = 123456789;
  b.volumeIndex = 0;
  SetEntryName(b, "");
  std::strcpy(b.sizeText, "xxxxxxxxxx");
  h.Entries().RemoveAll();
  // The drive's own record takes index 0 and is not counted in foundEntries, so finds start at
  // index 1.
  h.Entries().Add(RoleEntry(b, EntryRole::kDriveRoot));
  scan.foundEntries = 0;
}

void RunFatFirstScan(ScanHarness& h) {
  VolumeScan& scan = h.Scan();
  WalkFatFolder(scan, 0, 0);
  // Going backwards, a removal shifts only records already checked. The root at index 0 is never
  // looked at.
  for (int64_t i = static_cast<int64_t>(scan.foundEntries); i >= 1; --i) {
    if (h.Entries().GetAt(i).nothingFoundInside) {
      h.Entries().RemoveAt(i);
      --scan.foundEntries;
    }
  }
  scan.firstScanEntries = scan.foundEntries.load();
}

void RunFatSecondScan(ScanHarness& h) {
  VolumeScan& scan = h.Scan();
  h.Entries().Add(RoleEntry(scan.blankEntry, EntryRole::kTableEnd));
  ASSERT_TRUE(State(h).PrepareLostFolderScan());
  scan.lostFolderScanPrepared = 1;
  // What is to be seen of the lost-folder scan: its own events only.
  scan.OwnEvents().Clear();
  State(h).RunLostFolderScan();
}

// Gives "depth kind name", with size and condition added for kind 2, as in "1 2 A.TXT 2500 good".
// Records before from are left out.
std::vector<std::string> TableSummary(ScanHarness& h, size_t from) {
  std::vector<std::string> out;
  const std::vector<FoundEntry> r = TableRecords(h);
  for (size_t i = from; i < r.size(); ++i) {
    std::string s =
        std::to_string(r[i].depth) + " " + std::to_string(r[i].kind) + " " + r[i].name.str();
    if (r[i].kind == 2)
      s += std::string(" ") + r[i].sizeText + (r[i].conditionFair ? " fair" : " good");
    out.push_back(s);
  }
  return out;
}

std::vector<FoundEntry> TableRecords(ScanHarness& h) {
  const FoundEntryTable& t = h.Entries();
  std::vector<FoundEntry> out;
  for (int64_t i = 0; i < t.GetSize(); ++i) out.push_back(t.GetAt(i));
  return out;
}

// Returns the lowest index with exactly this name, or -1. Equal names in different folders are not
// told apart.
int64_t FindRecord(ScanHarness& h, const std::string& name) {
  const FoundEntryTable& t = h.Entries();
  for (int64_t i = 0; i < t.GetSize(); ++i)
    if (name == t[i].name.view()) return i;
  return -1;
}

}  // namespace tvo::test
