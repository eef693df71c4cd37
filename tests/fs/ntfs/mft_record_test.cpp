#include <gtest/gtest.h>

#include "control/workspace.h"
#include "fs/ntfs/mft.h"
#include "os/drives.h"
#include "tests/fs/ntfs/ntfs_builder.h"

namespace tvo::ntfs {
namespace {

using test::Bytes;
using test::NtfsVolumeBuilder;
using test::RecordBuilder;

class MftTest : public ::testing::Test {
 protected:
  Workspace ws;
  // Opens the table of the builder's volume as a scan would.
  bool Open(NtfsVolumeBuilder& b, VolumeInfo* v) {
    b.Mount(ws, v);
    ws.Scan().m_ntfsRecord0.assign(v->mftRecordSize, 0);
    return OpenMft(ws.Scan(), *v);
  }
};

TEST_F(MftTest, RecordHeaderFields) {
  RecordContext ctx;
  Bytes r = RecordBuilder(1024, 3).Plain();
  test::Put16(r, 4, 0x30);
  test::Put16(r, 6, 3);
  test::Put16(r, 20, 0x38);
  LoadRecordHeader(ctx, r);
  const RecordHeader& h = ctx.header;
  EXPECT_EQ(h.usaOffset, 0x30);
  EXPECT_EQ(h.usaCount, 3);
  EXPECT_EQ(h.firstAttribute, 0x38);
  EXPECT_EQ(h.flags, 3);
  // A one-field mutation shows each field comes from its own offset.
  test::Put16(r, 22, 0);
  LoadRecordHeader(ctx, r);
  EXPECT_EQ(ctx.header.flags, 0);
  EXPECT_EQ(ctx.header.firstAttribute, 0x38);
}

TEST_F(MftTest, FixupsOfA1024ByteRecord) {
  RecordContext ctx;
  RecordBuilder rb(1024, 1);
  rb.StandardInfo(7);
  Bytes plain = rb.Plain();
  plain[510] = 0x12;
  plain[511] = 0x34;
  plain[1022] = 0x56;
  plain[1023] = 0x78;
  // Build the disk form by hand: the array at 48 holds the true block ends.
  Bytes disk = plain;
  test::Put16(disk, 48, 0xAAAA);
  test::Put16(disk, 50, 0x3412);
  test::Put16(disk, 52, 0x7856);
  test::Put16(disk, 510, 0xAAAA);
  test::Put16(disk, 1022, 0xBBBB);  // torn: not compared, repaired all the same
  LoadRecordHeader(ctx, disk);
  ASSERT_TRUE(ApplyFixups(ctx, disk));
  EXPECT_EQ(disk[510], 0x12);
  EXPECT_EQ(disk[511], 0x34);
  EXPECT_EQ(disk[1022], 0x56);
  EXPECT_EQ(disk[1023], 0x78);
}

TEST_F(MftTest, FixupArrayChecks) {
  RecordContext ctx;
  struct Case {
    const char* what;
    uint16_t offset, count;
    bool ok;
  } cases[] = {
      {"normal", 48, 3, true},
      {"offset 512", 512, 3, false},
      {"offset 511", 511, 1, true},
      {"count one block too many", 48, 4, false},
      {"array past the record", 1020, 3, false},
      {"count 1: nothing to repair", 48, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes r = RecordBuilder(1024).Disk();
    test::Put16(r, 4, c.offset);
    test::Put16(r, 6, c.count);
    LoadRecordHeader(ctx, r);
    EXPECT_EQ(ApplyFixups(ctx, r), c.ok);
  }
}

TEST_F(MftTest, OpenMftKeepsTheDataAttribute) {
  NtfsVolumeBuilder b;
  VolumeInfo v;
  ASSERT_TRUE(Open(b, &v));
  const MftMap& m = GetMftMap(ws.Scan());
  EXPECT_EQ(m.allocatedSize, 64u * 1024);
  EXPECT_EQ(m.initializedSize, 64u * 1024);
  EXPECT_EQ(m.runListOffset, 64);
  EXPECT_GT(m.dataAttrOffset, 56);
}

TEST_F(MftTest, OpenMftRefusesDamagedRecordZero) {
  struct Case {
    const char* what;
    size_t field;  // offset in record 0 (data attribute = the third attribute)
    int width;
    uint64_t value;
  };
  RecordBuilder probe(1024, 1);
  probe.StandardInfo(1).FileName(5, u"$MFT").NonResidentData({{16, 16}}, 65536, 65536, 65536);
  const size_t data = probe.AttributeOffset(2);
  const Case cases[] = {
      {"usa at 512", 4, 2, 512},
      {"first attribute past the record", 20, 2, 1024},
      {"data attribute resident", data + 8, 1, 0},
      {"attribute too short for a non-resident header", data + 4, 4, 48},
      {"run list outside the attribute", data + 32, 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ws.driveRegistry.Clear();
    NtfsVolumeBuilder b;
    Bytes r = probe.Plain();
    if (c.width == 1) r[c.field] = static_cast<uint8_t>(c.value);
    if (c.width == 2) test::Put16(r, c.field, static_cast<uint16_t>(c.value));
    if (c.width == 4) test::Put32(r, c.field, static_cast<uint32_t>(c.value));
    // Plain form: no fixups needed beyond the header's array, which still fits.
    test::Put16(r, 6, c.field == 4 ? 3 : 1);
    b.PutRecord(0, r);
    VolumeInfo v;
    b.Mount(ws, &v, true);
    ws.Scan().m_ntfsRecord0.assign(v.mftRecordSize, 0);
    EXPECT_FALSE(OpenMft(ws.Scan(), v));
  }
}

TEST_F(MftTest, ThreeRunTable) {
  RecordContext ctx;
  // 16 records of 1024 bytes, four to a cluster, in runs of 1, 1 and 2 clusters.
  NtfsVolumeBuilder b(1024, 16);
  b.SetMftRuns({{1, 40}, {1, 20}, {2, 300}});
  for (uint64_t n = 1; n < 16; ++n) {
    RecordBuilder r(1024, 1);
    r.StandardInfo(n);
    b.PutRecord(n, r.Disk());
  }
  VolumeInfo v;
  ASSERT_TRUE(Open(b, &v));
  struct Case {
    uint64_t n;
    uint64_t sector;
  } cases[] = {
      {0, 40 * 8}, {3, 40 * 8 + 6}, {4, 20 * 8}, {7, 20 * 8 + 6}, {8, 300 * 8}, {15, 300 * 8 + 14},
  };
  Bytes buf(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    uint64_t sector = 0;
    ASSERT_TRUE(ReadMftRecord(ws.Scan(), c.n, buf, &sector));
    EXPECT_EQ(sector, c.sector);
    LoadRecordHeader(ctx, buf);
    EXPECT_TRUE(ApplyFixups(ctx, buf));
    uint64_t byte = 0;
    EXPECT_TRUE(LocateRecord(GetMftMap(ws.Scan()), MapMftExtents(ws.Scan()), c.n, &byte));
    EXPECT_EQ(byte, c.sector * 512);
  }
  uint64_t sector = 0, byte = 0;
  EXPECT_FALSE(ReadMftRecord(ws.Scan(), 16, buf, &sector)) << "past the last run";
  EXPECT_FALSE(LocateRecord(GetMftMap(ws.Scan()), MapMftExtents(ws.Scan()), 16, &byte));
}

TEST_F(MftTest, RecordFiveOfAContiguousTable) {
  NtfsVolumeBuilder b;
  VolumeInfo v;
  ASSERT_TRUE(Open(b, &v));
  Bytes buf(1024);
  uint64_t sector = 0;
  ASSERT_TRUE(ReadMftRecord(ws.Scan(), 5, buf, &sector));
  EXPECT_EQ(sector, 16 * 8 + 10u);
}

TEST_F(MftTest, RecordsSmallerThanASector) {
  RecordContext ctx;
  // 4096-byte sectors, one per cluster, 1024-byte records: four records to a
  // sector. Record 5 starts 1024 bytes into the table's second sector.
  NtfsVolumeBuilder b;
  for (uint64_t n = 4; n < 8; ++n)
    b.PutRecord(n, RecordBuilder(1024, 1).StandardInfo(100 + n).Disk());
  VolumeInfo v;
  b.Mount(ws, &v);
  v.bytesPerSector = 4096;
  v.sectorsPerCluster = 1;
  ws.Scan().m_ntfsRecord0.assign(1024, 0);
  ASSERT_TRUE(OpenMft(ws.Scan(), v));
  Bytes buf(1024);
  uint64_t sector = 0;
  ASSERT_TRUE(ReadMftRecord(ws.Scan(), 5, buf, &sector));
  EXPECT_EQ(sector, 17u);
  LoadRecordHeader(ctx, buf);
  ASSERT_TRUE(ApplyFixups(ctx, buf));
  // Repaired, it is the record as built, but for the sequence number kept in its array.
  Bytes expected = RecordBuilder(1024, 1).StandardInfo(105).Plain();
  test::Put16(expected, 48, 0x0A0B);
  EXPECT_EQ(buf, expected);
}

TEST_F(MftTest, RunEndingPastTheAllocatedSize) {
  NtfsVolumeBuilder b(1024, 16);
  b.SetMftRuns({{2, 40}, {2, 60}});
  VolumeInfo v;
  b.Mount(ws, &v);
  // Shrink the allocated size to the first run: records of the second fail.
  Bytes r0 = RecordBuilder(1024, 1)
                 .StandardInfo(1)
                 .FileName(5, u"$MFT")
                 .NonResidentData({{2, 40}, {2, 60}}, 2 * 4096, 16 * 1024, 16 * 1024)
                 .Disk();
  ws.driveRegistry.Clear();
  b.PutRecord(0, r0);
  b.Mount(ws, &v, true);
  ws.Scan().m_ntfsRecord0.assign(1024, 0);
  ASSERT_TRUE(OpenMft(ws.Scan(), v));
  Bytes buf(1024);
  uint64_t sector = 0;
  EXPECT_TRUE(ReadMftRecord(ws.Scan(), 7, buf, &sector));
  EXPECT_FALSE(ReadMftRecord(ws.Scan(), 8, buf, &sector));
  EXPECT_EQ(MapMftExtents(ws.Scan()).size(), 1u);
}

TEST_F(MftTest, RunListWithoutTerminatorFailsTheRead) {
  NtfsVolumeBuilder b(1024, 16);
  VolumeInfo v;
  ASSERT_TRUE(Open(b, &v));
  auto& img = ws.Scan().m_ntfsRecord0;
  const MftMap& m = GetMftMap(ws.Scan());
  // Fill from the run list to the end of record 0 with sparse-free runs that never end:
  // header 0x11 with length 0 never reaches the target; the walk stops at the record end.
  for (size_t i = m.dataAttrOffset + m.runListOffset; i + 2 < img.size(); i += 3) {
    img[i] = 0x11;
    img[i + 1] = 0;
    img[i + 2] = 0;
  }
  Bytes buf(1024);
  uint64_t sector = 0;
  EXPECT_FALSE(ReadMftRecord(ws.Scan(), 3, buf, &sector));
  // A run whose header announces fields past the record end: also a failure.
  img[img.size() - 1] = 0x88;
  EXPECT_FALSE(ReadMftRecord(ws.Scan(), 3, buf, &sector));
}

}  // namespace
}  // namespace tvo::ntfs
