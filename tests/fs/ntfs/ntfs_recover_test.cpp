#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_data.h"
#include "tests/fs/ntfs/ntfs_builder.h"
#include "tests/fs/ntfs/read_back.h"

namespace tvo {
namespace {

using test::BadSectorSource;
using test::Bytes;
using test::NtfsVolumeBuilder;
using test::RecordBuilder;
using test::Run;

constexpr uint32_t kC = NtfsVolumeBuilder::kCluster;

Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

class NtfsRecoverTest : public ::testing::Test {
 protected:
  // Mounts the volume and opens its table as the scan does.
  void Mount() {
    bool opened = false;
    volume_ = b_.Open(&v_, &opened);
    ASSERT_TRUE(opened);
  }
  // The data of record n as a recovery writes it, as the number the command line
  // prints (*prepared: the refusal before any output, 0 when there was none);
  // *out receives what was written.
  int Recover(uint64_t n, Bytes* out, int* prepared = nullptr) {
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> data = ntfs::OpenNtfsData(volume_, n, &refused);
    if (prepared) *prepared = data ? 0 : static_cast<int>(refused);
    if (!data) return static_cast<int>(refused);
    const test::ReadBack r = test::ReadBackData(*data);
    out->assign(r.bytes.begin(), r.bytes.end());
    return r.result;
  }

  NtfsVolumeBuilder b_{1024, 32};
  VolumeInfo v_;
  ntfs::NtfsVolume volume_;
};

RecordBuilder FileRecord() {
  RecordBuilder r(1024, 0);
  r.StandardInfo(1).FileName(5, u"f.bin");
  return r;
}

TEST_F(NtfsRecoverTest, ResidentData) {
  const Bytes data = Pattern(700, 1);
  b_.PutRecord(16, FileRecord().ResidentData(data).Disk());
  Mount();
  Bytes out;
  EXPECT_EQ(Recover(16, &out), 1);
  EXPECT_EQ(out, data);
}

TEST_F(NtfsRecoverTest, ResidentValuePastTheRecord) {
  RecordBuilder r = FileRecord().ResidentData(Pattern(100, 2));
  Bytes rec = r.Disk();
  test::Put32(rec, r.AttributeOffset(2) + 16, 2000);  // value length
  b_.PutRecord(16, rec);
  Mount();
  Bytes out;
  EXPECT_EQ(Recover(16, &out), 60);
  EXPECT_TRUE(out.empty());
}

TEST_F(NtfsRecoverTest, NonResidentCases) {
  const Bytes disk = Pattern(64 * kC, 3);
  b_.PutBytes(100 * kC, disk);  // clusters 100..163 hold the pattern
  auto at = [&](uint64_t cluster, size_t off, size_t len) {
    return Bytes(disk.begin() + (cluster - 100) * kC + off,
                 disk.begin() + (cluster - 100) * kC + off + len);
  };
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<test::Run> runs;
    uint64_t initialized;
    int result;
    Bytes expected;
  };
  const Case cases[] = {
      {"1000 bytes: a sector and 488 bytes", {{1, 110}}, 1000, 1, at(110, 0, 1000)},
      {"partial sector from the second run",
       {{1, 120}, {1, 105}},
       kC + 100,
       1,
       cat(at(120, 0, kC), at(105, 0, 100))},
      {"initialized below the data size", {{4, 100}}, 5000, 1, at(100, 0, 5000)},
      {"empty", {{4, 100}}, 0, 1, {}},
      {"list ends early", {{1, 130}}, 3 * kC, 60, at(130, 0, kC)},
      {"backward run, large copy",
       {{20, 140}, {30, 101}},
       50 * kC - 7,
       1,
       cat(at(140, 0, 20 * kC), at(101, 0, 30 * kC - 7))},
      {"a run without an offset reads as zeros",
       {{1, 150}, {1, -1}},
       2 * kC,
       1,
       cat(at(150, 0, kC), Bytes(kC, 0))},
      {"cluster past the volume end", {{1, 150}, {1, 5000}}, 2 * kC, 3, at(150, 0, kC)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    b_.PutRecord(
        16 + i,
        FileRecord().NonResidentData(c.runs, 64 * kC, c.initialized + 1000, c.initialized).Disk());
  }
  Mount();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Bytes out;
    EXPECT_EQ(Recover(16 + i, &out), c.result);
    EXPECT_EQ(out.size(), c.expected.size());
    EXPECT_TRUE(out == c.expected);
  }
}

TEST_F(NtfsRecoverTest, DamagedRecords) {
  // Initialized size far beyond the volume: the copy stops at the volume's size
  // (runs that come back over the same clusters), or at its end.
  b_.PutRecord(16, FileRecord()
                       .NonResidentData({{300, 100}, {300, 100}, {300, 100}, {300, 100}},
                                        1ull << 60, 1ull << 60, 1ull << 60)
                       .Disk());
  b_.PutRecord(
      20,
      FileRecord().NonResidentData({{0x7FFFFFFF, 100}}, 1ull << 60, 1ull << 60, 1ull << 60).Disk());
  // A folder now: no data attribute.
  b_.PutRecord(17, RecordBuilder(1024, 3).StandardInfo(1).FileName(5, u"d").Disk());
  // Run-list header announcing 8 length bytes past the record end.
  RecordBuilder r = FileRecord().NonResidentData({{1, 100}}, kC, kC, kC);
  Bytes rec = r.Plain();
  test::Put16(rec, r.AttributeOffset(2) + 32, static_cast<uint16_t>(1023 - r.AttributeOffset(2)));
  test::Put32(rec, r.AttributeOffset(2) + 4, 1024 - r.AttributeOffset(2));
  rec[1023] = 0x18;
  test::Put16(rec, 6, 1);  // no fixups over the last byte
  b_.PutRecord(18, rec);
  // A non-resident header in too short an attribute.
  RecordBuilder s = FileRecord().NonResidentData({{1, 100}}, kC, kC, kC);
  Bytes srec = s.Disk();
  test::Put32(srec, s.AttributeOffset(2) + 4, 56);
  b_.PutRecord(19, srec);
  Mount();
  Bytes out;
  EXPECT_EQ(Recover(16, &out), 60);
  EXPECT_EQ(out.size(), b_.Image().size());
  EXPECT_EQ(Recover(20, &out), 3);
  EXPECT_EQ(out.size(), b_.Image().size() - 100 * kC);
  EXPECT_EQ(Recover(17, &out), 3);
  EXPECT_EQ(Recover(18, &out), 60);
  EXPECT_EQ(Recover(19, &out), 60);
  int prepared = -1;
  EXPECT_EQ(Recover(4000, &out, &prepared), 6) << "past the table";
  EXPECT_EQ(prepared, 6);
}

TEST_F(NtfsRecoverTest, NoTableOpen) {
  volume_ = ntfs::MakeNtfsVolume(b_.Mount(&v_), v_);
  Bytes out;
  EXPECT_EQ(Recover(16, &out), 6);
}

namespace attribute_lists {

// One entry of an attribute list.
void AddEntry(Bytes& list, uint32_t type, uint64_t vcn, uint64_t record, uint16_t seq,
              uint16_t id) {
  const size_t at = list.size();
  list.resize(at + 32, 0);
  test::Put32(list, at, type);
  test::Put16(list, at + 4, 32);
  list[at + 7] = 26;
  test::Put64(list, at + 8, vcn);
  test::Put64(list, at + 16, record | (uint64_t{seq} << 48));
  test::Put16(list, at + 24, id);
}

// The file: 8 clusters, the first 4 at cluster 100 in the base record, the other 4
// at cluster 200 in an extension record; deleted, so the base record's sequence
// number (5) is one past the one the extension record names (4), and the
// extension's (7) one past the list's (6).
struct ListCase {
  const char* what;
  uint64_t extBase = 0;  // the extension's base reference; 0: the base record
  uint16_t extSeq = 7;
  uint16_t extFlags = 0;
  uint64_t listedExt = 0;  // the record the list names for the second piece; 0: the extension
  bool twice = false;      // the second piece is named twice
  bool nonResidentList = false;
  int result;
  bool complete;  // the second piece is written
};

}  // namespace attribute_lists

TEST_F(NtfsRecoverTest, AttributeLists) {
  using namespace attribute_lists;
  const Bytes disk = Pattern(300 * kC, 9);
  b_.PutBytes(100 * kC, Bytes(disk.begin() + 100 * kC, disk.begin() + 300 * kC));
  const uint64_t size = 8 * kC - 100;
  const ListCase cases[] = {
      {"extension checks out", 0, 7, 0, 0, false, false, 1, true},
      {"list kept outside the record", 0, 7, 0, 0, false, true, 1, true},
      {"extension of another file", 3, 7, 0, 0, false, false, 61, false},
      {"extension reused since (sequence)", 0, 9, 0, 0, false, false, 61, false},
      {"extension in use again", 0, 7, 1, 0, false, false, 61, false},
      {"list names the base record for the piece", 0, 7, 0, 1, false, false, 61, false},
      {"piece named twice", 0, 7, 0, 0, true, false, 60, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ListCase& c = cases[i];
    const uint64_t base = 16 + 2 * i, ext = base + 1;
    Bytes list;
    AddEntry(list, 0x10, 0, base, 5, 0);
    AddEntry(list, 0x30, 0, base, 5, 1);
    AddEntry(list, 0x80, 0, base, 5, 3);
    const uint64_t listed = c.listedExt == 1 ? base : ext;
    AddEntry(list, 0x80, 4, listed, 6, 0);
    if (c.twice) AddEntry(list, 0x80, 4, listed, 6, 0);
    RecordBuilder b(1024, 0);
    b.Sequence(5).StandardInfo(1).FileName(5, u"l.bin");
    if (c.nonResidentList) {
      b_.PutBytes((280 + i) * kC, list);
      Bytes body(40 + 8, 0);
      test::Put16(body, 8, 64);
      test::Put64(body, 16, kC);
      test::Put64(body, 24, list.size());
      test::Put64(body, 32, list.size());
      const Bytes runs = test::EncodeRuns({{1, static_cast<int64_t>(280 + i)}});
      std::copy(runs.begin(), runs.end(), body.begin() + 40);
      b.Attribute(0x20, body, 1);
    } else {
      b.Attribute(0x20, list);
    }
    b.NonResidentData({{4, 100}}, 8 * kC, size, size);
    b_.PutRecord(base, b.Disk());
    RecordBuilder e(1024, c.extFlags);
    e.Sequence(c.extSeq).BaseRecord((c.extBase ? c.extBase : base) | (uint64_t{4} << 48));
    e.NonResidentData({{4, 200}}, 0, 0, 0).PatchLast64(16, 4);
    b_.PutRecord(ext, e.Disk());
  }
  Mount();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ListCase& c = cases[i];
    SCOPED_TRACE(c.what);
    Bytes expected(disk.begin() + 100 * kC, disk.begin() + 104 * kC);
    if (c.complete)
      expected.insert(expected.end(), disk.begin() + 200 * kC, disk.begin() + 204 * kC);
    expected.resize(size, 0);
    Bytes out;
    EXPECT_EQ(Recover(16 + 2 * i, &out), c.result);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}

// Two units of 16 clusters, each stored in 3 clusters as two stored chunks (8 KiB
// of data, then zeros) and 13 sparse ones.
Bytes CompressedUnit(const Bytes& data) {
  Bytes u;
  for (size_t chunk = 0; chunk < 2; ++chunk) {
    const uint16_t h = 0x3000 | 4095;  // a stored chunk of 4096 bytes
    u.push_back(static_cast<uint8_t>(h));
    u.push_back(static_cast<uint8_t>(h >> 8));
    u.insert(u.end(), data.begin() + chunk * 4096, data.begin() + (chunk + 1) * 4096);
  }
  u.resize(3 * kC, 0);  // header 0: no more chunks
  return u;
}

// A unit of 16 clusters whose one compressed chunk begins with a back-reference
// before any output: it never decodes.
Bytes UndecodableUnit() {
  Bytes u = {0x05, 0xB0, 0x01, 0x00, 0x10, 'a', 'b', 'c'};
  u.resize(3 * kC, 0);
  return u;
}

// A sector that cannot be read costs its own bytes, a compression unit that cannot
// be read or decoded its own unit: zeros, everything around read, and counted once
// however often it is read.
TEST_F(NtfsRecoverTest, ReadErrorsCostOnlyWhatCannotBeRead) {
  const Bytes disk = Pattern(40 * kC, 11);
  b_.PutBytes(100 * kC, disk);  // clusters 100..139 hold the pattern
  const Bytes unit0 = Pattern(8192, 12), unit1 = Pattern(8192, 13);
  b_.PutBytes(120 * kC, CompressedUnit(unit0));
  b_.PutBytes(130 * kC, CompressedUnit(unit1));
  b_.PutBytes(150 * kC, UndecodableUnit());
  const Bytes stored = Pattern(16 * kC, 14);
  b_.PutBytes(160 * kC, stored);
  b_.PutRecord(16,
               FileRecord().NonResidentData({{4, 100}}, 4 * kC, 4 * kC - 100, 4 * kC - 100).Disk());
  b_.PutRecord(17, FileRecord()
                       .NonResidentData({{3, 120}, {13, -1}, {3, 130}, {13, -1}}, 32 * kC, 32 * kC,
                                        32 * kC, 0x0001)
                       .Disk());
  // A unit that does not decode between two that do.
  b_.PutRecord(18,
               FileRecord()
                   .NonResidentData({{3, 120}, {13, -1}, {3, 150}, {13, -1}, {3, 130}, {13, -1}},
                                    48 * kC, 48 * kC, 48 * kC, 0x0001)
                   .Disk());
  // A compressed file whose unit is stored as it is (16 clusters).
  b_.PutRecord(19,
               FileRecord().NonResidentData({{16, 160}}, 16 * kC, 16 * kC, 16 * kC, 0x0001).Disk());
  auto plain = [&](uint64_t len) { return Bytes(disk.begin(), disk.begin() + len); };
  auto unit = [](const Bytes& data) {
    Bytes u = data;
    u.resize(16 * kC, 0);
    return u;
  };
  auto zeroed = [](Bytes b, uint64_t from, uint64_t to) {
    std::fill(b.begin() + from, b.begin() + to, 0);
    return b;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes zeros(16 * kC, 0);
  struct Case {
    const char* what;
    uint64_t record;
    uint64_t badSector;  // of 512 bytes, from the volume's start; 0 for none
    Bytes expected;
    uint64_t lost;
    int result;
  };
  const Case cases[] = {
      {"inside the second cluster", 16, 101 * 8 + 3,
       zeroed(plain(4 * kC - 100), kC + 3 * 512, kC + 4 * 512), 512, 62},
      {"the first sector", 16, 100 * 8, zeroed(plain(4 * kC - 100), 0, 512), 512, 62},
      {"the partial last sector", 16, 103 * 8 + 7,
       zeroed(plain(4 * kC - 100), 4 * kC - 512, 4 * kC - 100), 412, 62},
      {"in the second compression unit", 17, 130 * 8 + 5, join(unit(unit0), zeros), 16 * kC, 62},
      {"in the first compression unit", 17, 122 * 8, join(zeros, unit(unit1)), 16 * kC, 62},
      {"a unit that does not decode", 18, 0, join(join(unit(unit0), zeros), unit(unit1)), 16 * kC,
       60},
      {"a stored unit", 19, 165 * 8 + 1, zeroed(stored, 5 * kC + 512, 5 * kC + 1024), 512, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeInfo v;
    NtfsVolumeBuilder copy = b_;
    std::shared_ptr<SectorSource> source = copy.Mount(&v);
    if (c.badSector != 0)
      source =
          std::make_shared<BadSectorSource>(source, c.badSector * 512, c.badSector * 512 + 512);
    ntfs::NtfsVolume volume = ntfs::MakeNtfsVolume(source, v);
    ASSERT_TRUE(ntfs::OpenMft(volume));
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> data = ntfs::OpenNtfsData(volume, c.record, &refused);
    ASSERT_NE(data, nullptr);
    const test::ReadBack r = test::ReadBackData(*data);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(data->UnreadableBytes(), c.lost);
    ASSERT_EQ(r.bytes.size(), c.expected.size());
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), r.bytes.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    // Read again anywhere, the same bytes, and the lost ones are not counted twice.
    const std::unique_ptr<FindData> again = ntfs::OpenNtfsData(volume, c.record, &refused);
    test::ExpectReadsAtAnyOffset(*again, r.bytes);
    test::ExpectReadsAtAnyOffset(*data, r.bytes);
    EXPECT_EQ(data->UnreadableBytes(), c.lost);
    EXPECT_LE(again->UnreadableBytes(), c.lost);
  }
}

// Resident data and runs read at odd offsets give the recovered bytes.
TEST_F(NtfsRecoverTest, ReadsAtOddOffsets) {
  const Bytes disk = Pattern(64 * kC, 21);
  b_.PutBytes(100 * kC, disk);
  b_.PutRecord(16, FileRecord().ResidentData(Pattern(700, 22)).Disk());
  b_.PutRecord(17, FileRecord()
                       .NonResidentData({{3, 140}, {2, -1}, {20, 101}, {1, 130}}, 32 * kC,
                                        26 * kC - 77, 26 * kC - 77)
                       .Disk());
  // Sparse, with its data ending at the data size past the initialized size.
  b_.PutRecord(18, FileRecord()
                       .NonResidentData({{2, 110}, {6, -1}, {2, 120}}, 10 * kC, 10 * kC - 5,
                                        7 * kC + 9, 0x8000)
                       .Disk());
  Mount();
  for (uint64_t n : {16, 17, 18}) {
    SCOPED_TRACE(n);
    Bytes whole;
    ASSERT_EQ(Recover(n, &whole), 1);
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> data = ntfs::OpenNtfsData(volume_, n, &refused);
    ASSERT_NE(data, nullptr);
    test::ExpectReadsAtAnyOffset(*data, std::string(whole.begin(), whole.end()));
  }
}

}  // namespace
}  // namespace tvo
