// A real volume served with bad sectors (tests/support/fault_fuse.h): the boot
// sector comes from its copy in the volume's last sector, a sector of the table
// loses only the records in it and is counted, and inside a file a sector that
// cannot be read is zeros while the rest comes back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fs/ntfs/attributes.h"
#include "fs/ntfs/file_data.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/ntfs_data.h"
#include "fs/ntfs/ntfs_engine.h"
#include "fs/ntfs/ntfs_entry.h"
#include "io/sector_source.h"
#include "tests/fs/ntfs/read_back.h"
#include "tests/fs/ntfs/scanned_image.h"
#include "tests/support/fault_fuse.h"
#include "tests/support/images.h"

namespace tvo {
namespace {

using test::Content;
using Range = std::pair<uint64_t, uint64_t>;

constexpr uint64_t kCluster = 4096;

// Where things lie on the intact image, as the engine itself finds them.
class Layout {
 public:
  explicit Layout(const std::string& image) {
    int err = 0;
    std::shared_ptr<SectorSource> source = OpenFileSource(image, 0, 0, &err);
    std::vector<uint8_t> sector0(512);
    source->ReadAt(0, sector0.data(), sector0.size());
    v_.osFsName = "NTFS";
    NtfsFileSystem().AnalyzeBytes(v_, sector0);
    volume_ = ntfs::MakeNtfsVolume(source, v_);
    opened_ = ntfs::OpenMft(volume_);
    extents_ = ntfs::MapMftExtents(volume_.map);
  }
  bool Opened() const { return opened_; }
  uint64_t Size() const { return volume_.source->Size(); }

  // The byte where record n starts.
  uint64_t Record(uint64_t n) const {
    uint64_t byte = 0;
    EXPECT_TRUE(ntfs::LocateRecord(volume_.map, extents_, n, &byte));
    return byte;
  }
  // The byte of the file's data (its stream `stream`) at file offset `offset`.
  uint64_t DataByte(uint64_t record, uint8_t stream, uint64_t offset) {
    std::vector<uint8_t> rec(1024);
    uint64_t sector = 0;
    EXPECT_TRUE(ntfs::ReadMftRecord(volume_, record, rec, &sector));
    ntfs::RecordContext ctx;
    ntfs::LoadRecordHeader(ctx, rec);
    ntfs::ApplyFixups(ctx, rec);
    const std::vector<ntfs::NamedStream> streams = ntfs::NamedStreams(ctx, rec);
    const ntfs::FileData d = stream == 0
                                 ? ntfs::SingleRecordData(ctx, rec)
                                 : ntfs::SingleRecordData(ctx, rec, streams.at(stream - 1).name);
    for (const ntfs::DataExtent& e : d.extents)
      if (!e.sparse && offset < (e.vcn + e.length) * kCluster && offset >= e.vcn * kCluster)
        return e.lcn * kCluster + (offset - e.vcn * kCluster);
    ADD_FAILURE() << "no cluster holds offset " << offset;
    return 0;
  }
  // The clusters of the stream's first compression unit (16 clusters) that are
  // stored: 16 for a unit kept as it is, fewer for one that is compressed.
  uint64_t StoredInFirstUnit(uint64_t record, uint8_t stream) {
    std::vector<uint8_t> rec(1024);
    uint64_t sector = 0;
    EXPECT_TRUE(ntfs::ReadMftRecord(volume_, record, rec, &sector));
    ntfs::RecordContext ctx;
    ntfs::LoadRecordHeader(ctx, rec);
    ntfs::ApplyFixups(ctx, rec);
    const std::vector<ntfs::NamedStream> streams = ntfs::NamedStreams(ctx, rec);
    const ntfs::FileData d = ntfs::SingleRecordData(ctx, rec, streams.at(stream - 1).name);
    uint64_t stored = 0;
    for (const ntfs::DataExtent& e : d.extents)
      if (!e.sparse && e.vcn < 16) stored += std::min<uint64_t>(e.vcn + e.length, 16) - e.vcn;
    return stored;
  }

 private:
  VolumeInfo v_;
  ntfs::NtfsVolume volume_;
  bool opened_ = false;
  std::vector<ntfs::MftExtent> extents_;
};

class NtfsReadErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = test::FaultFuse::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    image_ = test::ImagePath("ntfs-streams.img");
    ASSERT_TRUE(intact_.Open(image_));
  }
  uint64_t RecordOf(const std::string& path) {
    return ntfs::NtfsDataOf(intact_.At(path)).recordNumber;
  }
  std::set<std::string> Paths(const test::ScannedImage& s) {
    std::set<std::string> out;
    for (const auto& [path, e] : s.ByPath())
      if (e.role == EntryRole::kFound) out.insert(path);
    return out;
  }

  std::string image_;
  test::ScannedImage intact_;
};

// The scan of a volume whose first sector cannot be read is the scan of the intact
// one; with its last sector unreadable too there is nothing to analyse.
TEST_F(NtfsReadErrorsTest, BootSectorFromItsCopy) {
  const Layout layout(image_);
  const test::CliResult intact = test::RunCli({"scan", image_});
  ASSERT_EQ(intact.exitCode, 0) << intact.err;
  ASSERT_NE(intact.out.find("report.docx:Zone.Identifier"), std::string::npos);
  {
    test::FaultFuse served(image_, {.failing = {{0, 512}}});
    ASSERT_TRUE(served.Ready()) << served.Error();
    const test::CliResult r = test::RunCli({"scan", served.File()});
    EXPECT_EQ(r.out, intact.out) << r.err;
  }
  test::FaultFuse served(image_, {.failing = {{0, 512}, {layout.Size() - 512, 512}}});
  ASSERT_TRUE(served.Ready()) << served.Error();
  const test::CliResult r = test::RunCli({"scan", served.File()});
  EXPECT_EQ(r.out.find("report.docx"), std::string::npos) << r.out;
}

TEST_F(NtfsReadErrorsTest, BadSectorsOfTheTable) {
  Layout layout(image_);
  ASSERT_TRUE(layout.Opened());
  const uint64_t report = RecordOf("report.docx");
  struct Case {
    const char* what;
    std::vector<Range> failing;
    std::set<std::string> lost;
    uint64_t unreadable;
  } cases[] = {
      // $MFTMirr stands in for the table's first records.
      {"record 0's second sector", {{layout.Record(0) + 512, 512}}, {}, 0},
      {"records 0 to 3", {{layout.Record(0), 4096}}, {}, 0},
      {"a deleted file's record",
       {{layout.Record(report), 512}},
       {"report.docx", "report.docx:Zone.Identifier"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FaultFuse served(image_, {.failing = c.failing});
    ASSERT_TRUE(served.Ready()) << served.Error();
    test::ScannedImage s;
    ASSERT_TRUE(s.Open(served.File()));
    std::set<std::string> expected = Paths(intact_);
    for (const std::string& p : c.lost) expected.erase(p);
    EXPECT_EQ(Paths(s), expected);
    EXPECT_EQ(s.Scan().unreadableSectors, c.unreadable);
  }
}

TEST_F(NtfsReadErrorsTest, BadSectorsInsideFiles) {
  Layout layout(image_);
  ASSERT_TRUE(layout.Opened());
  const uint64_t host = RecordOf("host0.txt"), packed = RecordOf("comp/packed.txt"),
                 report = RecordOf("report.docx");
  auto zeroed = [](std::string s, size_t from, size_t to) {
    std::fill(s.begin() + from, s.begin() + std::min(to, s.size()), '\0');
    return s;
  };
  // A compressed unit is lost whole, one stored as it is only its bad sector.
  const uint64_t unitLost = layout.StoredInFirstUnit(packed, 1) < 16 ? 65536 : 512;
  struct Case {
    const char* path;
    uint64_t badByte;
    std::string expected;
    uint64_t lost;
  } cases[] = {
      {"host0.txt:数据流", layout.DataByte(host, 1, kCluster),
       zeroed(Content(3, 30000), kCluster, kCluster + 512), 512},
      {"report.docx", layout.DataByte(report, 0, 19968), zeroed(Content(1, 20000), 19968, 20480),
       32},
      {"comp/packed.txt:side", layout.DataByte(packed, 1, 0),
       zeroed(Content(7, 90000), 0, unitLost), unitLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::FaultFuse served(image_, {.failing = {{c.badByte, 512}}});
    ASSERT_TRUE(served.Ready()) << served.Error();
    test::ScannedImage s;
    ASSERT_TRUE(s.Open(served.File()));
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> data = s.Data(c.path, &refused);
    ASSERT_NE(data, nullptr);
    const test::ReadBack r = test::ReadBackData(*data);
    EXPECT_EQ(r.result, static_cast<int>(RecoverBase::kUnreadableParts));
    EXPECT_TRUE(r.bytes == c.expected);
    EXPECT_EQ(data->UnreadableBytes(), c.lost);
  }
}

}  // namespace
}  // namespace tvo
