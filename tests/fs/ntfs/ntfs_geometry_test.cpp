// Real volumes of every cluster size that is formatted (512 B to 2 MiB) and with
// 4096-byte sectors, made at test time by tests/data/make-ntfs-geometry-image.sh:
// every deleted file is listed under its path and recovered byte for byte.
#include <gtest/gtest.h>

#include "fs/ntfs/ntfs_geometry.h"
#include "fs/ntfs/ntfs_state.h"
#include "tests/fs/ntfs/scanned_image.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::Content;

struct Geometry {
  uint32_t sector, cluster, mib;
  uint16_t sectorsPerCluster;
  uint32_t recordSize;
};

class NtfsGeometryTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(NtfsGeometryTest, DeletedFilesListedAndRecovered) {
  const Geometry g = GetParam();
  test::TempDir dir;
  const std::string img = dir / "v.img";
  const test::CliResult made = test::RunProgram(
      {"bash", std::string(TVO_TEST_DATA_DIR) + "/make-ntfs-geometry-image.sh", img,
       std::to_string(g.sector), std::to_string(g.cluster), std::to_string(g.mib)});
  if (made.exitCode == 77) GTEST_SKIP() << "needs root, FUSE, mkntfs and ntfs-3g";
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

  test::ScannedImage s;
  ASSERT_TRUE(s.Open(img));
  EXPECT_EQ(s.Volume().bytesPerSector, g.sector);
  EXPECT_EQ(s.Volume().sectorsPerCluster, g.sectorsPerCluster);
  EXPECT_EQ(s.Volume().bytesPerCluster, g.cluster);
  EXPECT_EQ(ntfs::NtfsGeometryOf(s.Volume()).mftRecordSize, g.recordSize);

  const uint32_t c = g.cluster;
  std::string sparse(3 * c, '\0');
  sparse += Content(40, 4096);
  sparse.resize(3 * c + std::max<uint32_t>(4096, c) + 2 * c, '\0');
  sparse += Content(41, 100);
  const struct {
    const char* path;
    std::string data;
  } cases[] = {
      {"small.txt", Content(10, 300)},
      {"medium.bin", Content(11, 50000)},
      {"multi.bin", Content(12, 3 * c + 123)},
      {"dir/inner.bin", Content(13, 20000)},
      {"dir/sub/deep.txt", Content(14, 2000)},
      {"keep/gone.bin", Content(15, 7000)},
      {"sparse.bin", sparse},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(s.Has(e.path));
    EXPECT_EQ(s.At(e.path).kind, kKindDeletedFile);
    std::string data;
    EXPECT_EQ(s.Recover(e.path, &data), 1);
    EXPECT_EQ(data.size(), e.data.size());
    EXPECT_TRUE(data == e.data);
  }
  EXPECT_FALSE(s.Has("keep/live.txt"));
  // Its free clusters, numbered from 0 whatever the cluster and sector size, as
  // blkls lists them where it reads the volume.
  const std::set<uint64_t> free = test::FreeClusters(ntfs::NtfsState(s.Scan()), 1000);
  EXPECT_FALSE(free.empty());
  if (test::HaveTool("blkls") && g.cluster <= 65536) {
    const auto unallocated = test::BlklsUnallocated(img);
    ASSERT_TRUE(unallocated);
    EXPECT_TRUE(free == *unallocated);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clusters, NtfsGeometryTest,
    ::testing::Values(Geometry{512, 512, 16, 1, 1024}, Geometry{512, 4096, 16, 8, 1024},
                      Geometry{512, 65536, 32, 128, 1024}, Geometry{512, 131072, 64, 256, 1024},
                      Geometry{512, 2097152, 96, 4096, 1024}, Geometry{4096, 4096, 32, 1, 4096},
                      Geometry{4096, 2097152, 96, 512, 4096}),
    [](const auto& info) {
      return "s" + std::to_string(info.param.sector) + "_c" + std::to_string(info.param.cluster);
    });

}  // namespace
}  // namespace tvo
