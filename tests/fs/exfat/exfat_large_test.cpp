// A volume of 5 GiB (a sparse file of 32 MiB clusters): a file over 4 GiB, data and
// a folder past the 4 GiB mark, scanned and recovered with 64-bit sizes and offsets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fs/exfat/exfat_cli.h"

namespace tvo {
namespace {

using test::ExfatFile;
using test::ExfatImage;
using test::ExfatSet;
using test::ExfatSetFields;
using test::TempDir;

// The i >> 9 term shifts the pattern by one every 512 bytes. Without it i * 13 repeats after 256
// bytes, all sectors would look alike, and data read from a wrong sector could pass.
std::string Pattern(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 + (i >> 9));
  return s;
}

TEST(ExfatLargeVolume, FilesAndFoldersPastFourGiB) {
  constexpr uint64_t kMovieBytes = (5ull << 30) + 123;
  constexpr size_t kMovieValid = 40000;
  ExfatImage img(170, 9, 16, 64 * 1024);  // 32 MiB clusters, 5.3 GiB
  ASSERT_EQ(img.ClusterBytes(), 32u << 20);
  const std::string movie = Pattern(kMovieValid, 1), far = Pattern(3000, 2),
                    inner = Pattern(777, 3);
  std::copy(movie.begin(), movie.end(), img.Cluster(10));
  std::copy(far.begin(), far.end(), img.Cluster(150));  // 4.6 GiB into the volume
  std::copy(inner.begin(), inner.end(), img.Cluster(161));
  // Contiguous, so its 161 clusters run from 10 to 170, across far.bin at 150 and the folder at
  // 160. The valid length set next ends inside cluster 10, so none of their bytes may turn up in
  // the recovered movie.
  ExfatSetFields m = ExfatFile(u"movie.mp4", 10, kMovieBytes);
  m.validLength = kMovieValid;  // written this far; the rest reads as zeros
  ExfatSetFields folder = ExfatFile(u"deep", 160, img.ClusterBytes());
  folder.attributes = 0x10;
  size_t slot = ExfatImage::kFirstRootSlot;
  for (const ExfatSetFields& s : {m, ExfatFile(u"far.bin", 150, 3000), folder}) {
    const auto set = ExfatSet(s);
    img.Put(ExfatImage::kRootCluster, slot, set);
    slot += set.size();
  }
  img.Put(160, 0, ExfatSet(ExfatFile(u"inner.txt", 161, 777)));

  TempDir dir;
  const std::string path = dir / "big.img";
  img.Save(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_GT(st.st_size, 5ll << 30);

  const test::ExfatScan s = test::ScanImageFile(path);
  ASSERT_EQ(s.cli.exitCode, 0) << s.cli.err;
  // Kind, depth, size, condition and first cluster. A size cut to 32 bits would read 1073741947
  // here.
  EXPECT_EQ(s.Summary("movie.mp4"), "2 1 5368709243 良好 10");
  EXPECT_EQ(s.Summary("far.bin"), "2 1 3000 良好 150");
  EXPECT_EQ(s.Summary("deep/inner.txt"), "2 2 777 良好 161");
  // Clusters count from 2, so cluster 150 lies 148 clusters of 65536 sectors past sector 26:
  // sector 9699354, whose byte offset no longer fits 32 bits.
  EXPECT_EQ(s.At("far.bin")["startSector"], std::to_string(26 + 148ull * 65536));

  mkdir((dir / "out").c_str(), 0755);
  const test::CliResult r = test::RunCli(
      {"recover", path, "--to", dir / "out", "--all", "--keep-paths", "--no-second-scan"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(test::ReadFileBytes(dir / "out/far.bin"), far);
  EXPECT_EQ(test::ReadFileBytes(dir / "out/deep/inner.txt"), inner);
  const std::string out = dir / "out/movie.mp4";
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), kMovieBytes);
  const int fd = open(out.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Filled with ones, so the zeros expected below can only come from the file. Just the two ends
  // are read, which spares loading 5 GiB.
  std::string head(kMovieValid + 16, '\1'), tail(123, '\1');
  ASSERT_EQ(pread(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pread(fd, tail.data(), tail.size(), 5ll << 30), 123);
  close(fd);
  EXPECT_EQ(head, movie + std::string(16, '\0'));
  EXPECT_EQ(tail, std::string(123, '\0'));
}

}  // namespace
}  // namespace tvo
