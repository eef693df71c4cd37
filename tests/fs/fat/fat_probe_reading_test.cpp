// The second scan reads each probed cluster by its head first; what it finds must be
// exactly what reading every cluster whole finds, record by record.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "os/drives.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/images.h"
#include "tests/support/queued_events.h"
#include "tests/support/temp_dir.h"

namespace tvo::test {
namespace {

// Every field of a record, so that a difference shows where it is.
std::string RecordText(const FoundEntry& e) {
  return std::to_string(e.depth) + " kind " + std::to_string(e.kind) + " '" + e.name.str() +
         "' size " + std::to_string(e.fileSize) + " '" +
         std::string(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText)) + "' cluster " +
         std::to_string(e.startCluster) + " sector " + std::to_string(e.startSector) + " attr " +
         std::to_string(e.attributes) + " fair " + std::to_string(e.conditionFair) + " found " +
         std::to_string(e.hasFoundChildren) + " nothing " + std::to_string(e.nothingFoundInside) +
         " orphaned " + std::to_string(e.orphaned) + " volume " + std::to_string(e.volumeIndex) +
         " flags " + std::to_string(e.dataFlags);
}

// What a scan leaves behind: the table and everything the progress display reads.
struct Outcome {
  std::vector<std::string> records;
  std::vector<uint8_t> clusterMap;
  std::vector<uint64_t> counters;
  std::vector<std::string> events;  // what the window is to show
  uint64_t probed = 0;              // the free clusters probed, as the last position shows
  ClusterReadStats reads;
};

Outcome ScanWith(ScanHarness& h, ProbeReading mode, VolumeInfo v) {
  h.options.probeReading = mode;
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  RunFatSecondScan(h);
  Outcome o;
  for (const FoundEntry& e : TableRecords(h)) o.records.push_back(RecordText(e));
  o.clusterMap = State(h).clusterMap;
  o.counters = {h.Scan().foundEntries, h.Scan().LostFolderFound(),
                static_cast<uint64_t>(Volume(h).ReadErrors()), h.Scan().entriesScanned.load(),
                h.Scan().deletedFilesFound.load()};
  o.events = QueuedEvents(h.Scan().OwnEvents());
  for (const std::string& e : o.events)
    if (e.rfind("pos ", 0) == 0) o.probed = std::stoull(e.substr(4));
  o.reads = State(h).secondScanReads;
  return o;
}

// Scans v both ways and compares; returns the head-first outcome.
Outcome ExpectSameBothWays(ScanHarness& h, const VolumeInfo& v, const std::string& what) {
  const Outcome whole = ScanWith(h, ProbeReading::kWholeCluster, v);
  const Outcome heads = ScanWith(h, ProbeReading::kHeadFirst, v);
  EXPECT_EQ(heads.records.size(), whole.records.size()) << what;
  for (size_t i = 0; i < std::min(heads.records.size(), whole.records.size()); ++i)
    EXPECT_EQ(heads.records[i], whole.records[i]) << what << ", record " << i;
  EXPECT_EQ(heads.counters, whole.counters) << what;
  EXPECT_EQ(heads.events, whole.events) << what;
  EXPECT_TRUE(heads.clusterMap == whole.clusterMap) << what;
  EXPECT_LE(heads.reads.bytesRead, whole.reads.bytesRead) << what;
  return heads;
}

TEST(ProbeReading, SameFindsOnEveryTestImage) {
  ScanHarness h;
  for (const char* name :
       {"fat-12.img", "fat-16.img", "fat-32.img", "fat-lost-folder.img", "fat12.img", "fat16.img",
        "fat32.img", "demo-fat16.img", "recover-fat16.img", "recover-fat32.img"}) {
    const VolumeInfo v = RegisterImageVolume(h, name);
    ExpectSameBothWays(h, v, name);
  }
}

Slot Dot(uint32_t c) { return ShortEntry(".          ", 0x10, c, 0); }
Slot DotDot(uint32_t c) { return ShortEntry("..         ", 0x10, c, 0); }
Slot Deleted(const std::string& name11, uint32_t cluster, uint32_t size) {
  std::string raw = name11;
  raw[0] = '\xE5';
  return ShortEntry(raw, 0x20, cluster, size);
}
Slot BadDate(const std::string& name11) { return ShortEntry(name11, 0x20, 0, 0, 0, kGoodTime); }
// A slot whose first byte is 0 but whose attributes say long-name piece: it ends the
// slot loop's reading (nine more slots) but is no end mark for the folder test.
Slot ZeroedPiece() {
  Slot s{};
  s[11] = 0x0F;
  return s;
}

// One lost folder candidate per free cluster, each a case of the folder test.
struct Case {
  const char* what;
  bool found;  // the second scan lists it
  // the slots of the cluster: (slot index, slot)
  std::vector<std::pair<size_t, Slot>> slots;
};

// The data of every deleted file lies in cluster kData, free and empty.
constexpr uint32_t kData = 40;

// Slots from..to (inclusive) of distinct, sound deleted files.
std::vector<std::pair<size_t, Slot>> SoundFiles(size_t from, size_t to, char tag) {
  std::vector<std::pair<size_t, Slot>> s;
  for (size_t i = from; i <= to; ++i) {
    char name[12];
    std::snprintf(name, sizeof name, "X%c%02zu    TXT", tag, i);
    s.push_back({i, Deleted(name, kData, static_cast<uint32_t>(i + 1))});
  }
  return s;
}

std::vector<std::pair<size_t, Slot>> Join(std::vector<std::pair<size_t, Slot>> a,
                                          const std::vector<std::pair<size_t, Slot>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Case> Cases() {
  const uint32_t d = kData;
  std::vector<std::pair<size_t, Slot>> longHead;
  {
    // 18 pieces of a 230-character name fill the 16 slots of the head; the short
    // entry follows beyond it.
    const std::u16string name(230, u'n');
    const Slot shortEntry = Deleted("XLONG   TXT", d, 5);
    const std::vector<Slot> pieces = LongEntries(name, Checksum(shortEntry), true);
    for (size_t i = 0; i < pieces.size(); ++i) longHead.push_back({i, pieces[i]});
    longHead.push_back({pieces.size(), shortEntry});
  }
  return {
      {"valid in full, entries in the head and beyond it", true,
       Join(SoundFiles(0, 15, 'A'), {{16, Deleted("XTAIL   TXT", d, 20)}})},
      {"head valid, a used slot after the end mark beyond the head",
       false,
       {{0, Dot(0)}, {1, Deleted("XONE    TXT", d, 10)}, {20, Deleted("XLATE   TXT", d, 20)}}},
      {"head valid, anomalies beyond the head", false,
       Join(SoundFiles(0, 15, 'B'), {{16, BadDate("JUNK1   BIN")},
                                     {17, BadDate("JUNK2   BIN")},
                                     {18, BadDate("JUNK3   BIN")}})},
      {"end mark in the first slot", false, {{1, Deleted("XONE    TXT", d, 10)}}},
      {"three anomalies in the head",
       false,
       {{0, BadDate("JUNK1   BIN")},
        {1, BadDate("JUNK2   BIN")},
        {2, BadDate("JUNK3   BIN")},
        {3, Deleted("XONE    TXT", d, 10)}}},
      {"an end mark in the head, half the used slots odd",
       false,
       {{0, Deleted("XONE    TXT", d, 10)}, {1, BadDate("JUNK1   BIN")}}},
      {"an end mark in the head, the rest empty",
       true,
       {{0, Dot(0)}, {1, DotDot(0)}, {2, Deleted("XONE    TXT", d, 10)}}},
      // The first empty slot is 12 (a zeroed long-name piece, no end mark for the
      // folder test); slots 13 to 21 after it are read, 22 is not. The 512-byte head
      // ends after slot 15.
      {"nine slots after the first empty slot, across the head's end", true,
       Join(Join(SoundFiles(0, 11, 'C'), {{12, ZeroedPiece()}}), SoundFiles(13, 22, 'N'))},
      {"a head of long-name pieces only, the folder beyond it", true, longHead},
  };
}

// A volume with the cases in free clusters 50, 51, ... (the rest of the volume in
// use, but for kData and a few empty free clusters), sectorsPerCluster as given.
FatImage CaseVolume(FatKind type, uint8_t spc) {
  const uint32_t spf = type == FatKind::k32 ? 16 : 8;
  const uint32_t clusters = 120;
  FatImage img(type, (type == FatKind::k32 ? 32 + 2 * spf : 1 + 2 * spf + 4) + clusters * spc, spc,
               spf);
  const std::vector<Case> cases = Cases();
  for (uint32_t c = 3; c < img.Geo().clusterLimit; ++c) {
    const bool free = c == kData || (c >= 50 && c < 50 + cases.size() + 10);
    if (!free) img.SetFat(c, type == FatKind::k32 ? 0x0FFFFFFF : 0xFFFF);
  }
  for (size_t k = 0; k < cases.size(); ++k)
    for (const auto& [slot, bytes] : cases[k].slots)
      img.PutSlot(img.Cluster(50 + static_cast<uint32_t>(k)), slot, bytes);
  return img;
}

// The image as a sparse file: clusters of zeros become holes, which the head reader
// takes as zeros without reading.
VolumeInfo RegisterSparseCopy(ScanHarness& h, const FatImage& img, const TempDir& dir) {
  const std::string path = dir / "sparse.img";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  const size_t block = 4096;
  for (size_t off = 0; off < img.bytes.size(); off += block) {
    const size_t n = std::min(block, img.bytes.size() - off);
    if (std::all_of(img.bytes.begin() + off, img.bytes.begin() + off + n,
                    [](uint8_t b) { return b == 0; }))
      continue;
    EXPECT_EQ(::pwrite(fd, img.bytes.data() + off, n, static_cast<off_t>(off)),
              static_cast<ssize_t>(n));
  }
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(img.bytes.size())), 0);
  ::close(fd);
  DriveRegistry& drives = h.drives;
  drives.Clear();
  int err = 0;
  const std::vector<char> letters = drives.RegisterImage(path, &err);
  VolumeInfo v = img.info;
  EXPECT_EQ(letters.size(), 1u) << "errno " << err;
  if (!letters.empty()) v.driveLetter = letters[0];
  return v;
}

struct Geometry {
  FatKind type;
  uint8_t sectorsPerCluster;
};

class ProbeReadingCases : public ::testing::TestWithParam<Geometry> {};

TEST_P(ProbeReadingCases, EachCaseAsWithWholeClusters) {
  ScanHarness h;
  const FatImage img = CaseVolume(GetParam().type, GetParam().sectorsPerCluster);
  FatImage copy = img;
  const VolumeInfo v = copy.Register(h.drives);
  const Outcome o = ExpectSameBothWays(h, v, "memory");
  const std::vector<Case> cases = Cases();
  // Which cases became folders, by the folder records at depth 1 (named after their
  // cluster), and that the nine-slot rule cut where it cuts.
  std::vector<std::string> found, expected;
  for (const std::string& r : o.records)
    if (r.rfind("1 kind 4 '", 0) == 0 && r.find("'xxx'") == std::string::npos)
      found.push_back(r.substr(10, 2));
  for (size_t k = 0; k < cases.size(); ++k)
    if (cases[k].found) expected.push_back(std::to_string(50 + k));
  EXPECT_EQ(found, expected);
  const auto listed = [&](const char* name) {
    return std::any_of(o.records.begin(), o.records.end(),
                       [&](const std::string& r) { return r.find(name) != std::string::npos; });
  };
  EXPECT_TRUE(listed("?N21.TXT"));
  EXPECT_FALSE(listed("?N22.TXT"));
  EXPECT_TRUE(listed("?TAIL.TXT"));
  EXPECT_TRUE(listed("?ONE.TXT"));

  // The same volume as a sparse image file.
  TempDir dir;
  const Outcome sparse = ExpectSameBothWays(h, RegisterSparseCopy(h, img, dir), "sparse file");
  EXPECT_EQ(sparse.records, o.records);
  if (GetParam().sectorsPerCluster >= 64) EXPECT_GT(sparse.reads.holeBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Geometries, ProbeReadingCases,
                         ::testing::Values(Geometry{FatKind::k16, 4}, Geometry{FatKind::k32, 4},
                                           Geometry{FatKind::k12, 2}, Geometry{FatKind::k16, 64},
                                           Geometry{FatKind::k32, 64}),
                         [](const ::testing::TestParamInfo<Geometry>& i) {
                           const char* type = i.param.type == FatKind::k12   ? "Fat12"
                                              : i.param.type == FatKind::k16 ? "Fat16"
                                                                             : "Fat32";
                           return std::string(type) + "Sectors" +
                                  std::to_string(i.param.sectorsPerCluster);
                         });

TEST(ProbeReading, LargeClustersReadHeadsOnly) {
  ScanHarness h;
  // 32 KiB clusters, all free and empty but one lost folder: the scan reads its
  // heads, the folder's cluster whole, and nothing else.
  FatImage img(FatKind::k16, 1 + 2 * 8 + 4 + 100 * 64, 64, 8);
  img.PutSlots(img.Cluster(30), 0, {Dot(30), DotDot(0), Deleted("XONE    TXT", 31, 10)});
  const VolumeInfo v = img.Register(h.drives);
  const Outcome whole = ScanWith(h, ProbeReading::kWholeCluster, v);
  const Outcome heads = ExpectSameBothWays(h, v, "large clusters");
  const uint64_t probed = heads.probed;
  EXPECT_EQ(heads.reads.bytesRead, probed * 512 + (32768 - 512));
  EXPECT_GE(whole.reads.bytesRead, probed * 32768);
}

}  // namespace
}  // namespace tvo::test
