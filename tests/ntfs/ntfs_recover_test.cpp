/*
 * Runs NtfsRecovery over small NTFS volumes built in memory, where single header fields can be set
 * to values a real volume would not hold. Each test puts records and cluster bytes into the
 * builder, then mounts it, which also opens the record table, and then recovers by record number.
 * The results are compared both as codes and as bytes written, since a copy that fails midway
 * keeps what it had. Drives, the scan document and the record table are shared by the process, so
 * the order of these steps matters.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "ntfs/mft.h"
#include "ntfs/ntfs_recover.h"
#include "platform/drives.h"
#include "scan/document.h"
#include "tests/ntfs/ntfs_builder.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::Bytes;
using test::NtfsVolumeBuilder;
using test::RecordBuilder;
using test::Run;

// Cluster size in bytes; it turns the cluster numbers in the run lists into offsets and lengths.
constexpr uint32_t kC = NtfsVolumeBuilder::kCluster;

// The same seed gives the same bytes on every run, and unlike zeros or a short repeat, a wrong
// cluster cannot match by chance.
Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

class NtfsRecoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDrives();
    ResetScanDocument();
  }
  void TearDown() override {
    ClearDrives();
    ResetScanDocument();
  }
  // Mounts the volume and opens its table as the scan does.
  void Mount() {
    b_.Mount(&v_);
    // OpenMft is called with the buffer for record 0 already at full record size, as it is in a
    // scan.
    GetScanDocument()->m_ntfsRecord0.assign(v_.mftRecordSize, 0);
    ASSERT_TRUE(ntfs::OpenMft(v_));
  }
  // Prepare + Copy of record n; *out receives what was written.
  int Recover(uint64_t n, Bytes* out, int* prepared = nullptr) {
    // Only the record number is filled in: the copy has to take sizes and runs from the record
    // itself.
    FoundEntry e{};
    e.mftRecordNumber = n;
    NtfsRecovery r;
    const int p = r.Prepare(e, v_);
    // Lets a test tell a refusal by Prepare from a failure in Copy, since both come back through
    // the same return value. After a refusal *out is left as it was.
    if (prepared) *prepared = p;
    if (p != 0) return p;
    const std::string path = dir_ / ("out" + std::to_string(n));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int result = r.Copy(fd);
    ::close(fd);
    const std::string data = test::ReadFileBytes(path);
    out->assign(data.begin(), data.end());
    return result;
  }

  NtfsVolumeBuilder b_{1024, 32};
  VolumeInfo v_;
  test::TempDir dir_;
};

// Standard information and file name come first, so whatever data attribute a test adds is number
// 2, the index passed to AttributeOffset below.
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
  // 2000 bytes cannot fit in a record of 1024, so the copy must end with 60 before it writes
  // anything.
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
  // Cuts the expected bytes out of the pattern by cluster number; valid for clusters 100 to 163
  // only.
  auto at = [&](uint64_t cluster, size_t off, size_t len) {
    return Bytes(disk.begin() + (cluster - 100) * kC + off,
                 disk.begin() + (cluster - 100) * kC + off + len);
  };
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A run is {clusters, first cluster}: {20, 140} covers 140 to 159, and {30, 101} then goes back
  // to 101. A first cluster of -1 marks a run stored without an offset.
  struct Case {
    const char* what;
    std::vector<test::Run> runs;
    uint64_t initialized;
    int result;
    Bytes expected;
  };
  const Case cases[] = {
      {"1000 bytes: a sector and 488 bytes", {{1, 110}}, 1000, 1, at(110, 0, 1000)},
      {"partial sector from the second run", {{1, 120}, {1, 105}}, kC + 100, 1,
       cat(at(120, 0, kC), at(105, 0, 100))},
      {"initialized below the data size", {{4, 100}}, 5000, 1, at(100, 0, 5000)},
      {"empty", {{4, 100}}, 0, 1, {}},
      {"list ends early", {{1, 130}}, 3 * kC, 60, at(130, 0, kC)},
      {"backward run, large copy", {{20, 140}, {30, 101}}, 50 * kC - 7, 1,
       cat(at(140, 0, 20 * kC), at(101, 0, 30 * kC - 7))},
      {"a run without an offset reads as zeros", {{1, 150}, {1, -1}}, 2 * kC, 1,
       cat(at(150, 0, kC), Bytes(kC, 0))},
      {"cluster past the volume end", {{1, 150}, {1, 5000}}, 2 * kC, 3, at(150, 0, kC)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The data size is always 1000 more than the initialized size, so a copy that followed the
    // data size would come out too long.
    b_.PutRecord(16 + i, FileRecord()
                             .NonResidentData(c.runs, 64 * kC, c.initialized + 1000,
                                              c.initialized)
                             .Disk());
  }
  Mount();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Bytes out;
    // A failing case still has output: with one cluster of three in the list, that cluster is
    // written and the result is 60.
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
  b_.PutRecord(20, FileRecord()
                       .NonResidentData({{0x7FFFFFFF, 100}}, 1ull << 60, 1ull << 60, 1ull << 60)
                       .Disk());
  // A folder now: no data attribute.
  b_.PutRecord(17, RecordBuilder(1024, 3).StandardInfo(1).FileName(5, u"d").Disk());
  // Run-list header announcing 8 length bytes past the record end.
  RecordBuilder r = FileRecord().NonResidentData({{1, 100}}, kC, kC, kC);
  Bytes rec = r.Plain();
  // Moves the start of the run list to byte 1023, the record's last, and stretches the attribute
  // to the record's end so that the position still lies inside it.
  test::Put16(rec, r.AttributeOffset(2) + 32, static_cast<uint16_t>(1023 - r.AttributeOffset(2)));
  test::Put32(rec, r.AttributeOffset(2) + 4, 1024 - r.AttributeOffset(2));
  // 0x18 announces eight length bytes and one offset byte, all of which would lie behind the
  // record.
  rec[1023] = 0x18;
  test::Put16(rec, 6, 1);  // no fixups over the last byte
  b_.PutRecord(18, rec);
  // A non-resident header in too short an attribute.
  RecordBuilder s = FileRecord().NonResidentData({{1, 100}}, kC, kC, kC);
  Bytes srec = s.Disk();
  // 56 bytes are less than the 64 of a non-resident header, so its last fields would lie outside
  // the attribute.
  test::Put32(srec, s.AttributeOffset(2) + 4, 56);
  b_.PutRecord(19, srec);
  Mount();
  Bytes out;
  EXPECT_EQ(Recover(16, &out), 60);
  // The runs hold 1200 clusters, but all of them are the same 300; the volume's size is what ends
  // the copy.
  EXPECT_EQ(out.size(), b_.Image().size());
  EXPECT_EQ(Recover(20, &out), 3);
  // This run starts at cluster 100 and goes straight on, so the copy gets everything from there to
  // the end of the image and then fails with 3.
  EXPECT_EQ(out.size(), b_.Image().size() - 100 * kC);
  EXPECT_EQ(Recover(17, &out), 3);
  EXPECT_EQ(Recover(18, &out), 60);
  EXPECT_EQ(Recover(19, &out), 60);
  int prepared = -1;
  EXPECT_EQ(Recover(4000, &out, &prepared), 6) << "past the table";
  // The refusal comes from Prepare, before an output file is made.
  EXPECT_EQ(prepared, 6);
}

TEST_F(NtfsRecoverTest, NoTableOpen) {
  b_.Mount(&v_);
  // The table is shared by the process and could still be open from an earlier test, so it is
  // replaced by an empty one.
  ntfs::GetMftMap() = ntfs::MftMap{};
  Bytes out;
  EXPECT_EQ(Recover(16, &out), 6);
}

}  // namespace
}  // namespace tvo
