// Recovering deleted exFAT files from built volumes: the data each allocation mode
// gives back, the result codes and the times of the written files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/fs/exfat/exfat_cli.h"

namespace tvo {
namespace {

using test::ExfatFile;
using test::ExfatImage;
using test::ExfatSet;
using test::ExfatSetFields;
using test::TempDir;

// Fills cluster c with a pattern that names it.
void FillCluster(ExfatImage& img, uint32_t c) {
  for (uint32_t k = 0; k < img.ClusterBytes(); ++k)
    img.Cluster(c)[k] = static_cast<uint8_t>(c * 7 + k);
}

std::string ClusterBytes(ExfatImage& img, uint32_t c, size_t n) {
  return std::string(reinterpret_cast<const char*>(img.Cluster(c)), n);
}

struct Recovered {
  test::CliResult cli;
  std::string Line(const std::string& path) const {
    size_t at = cli.out.find("\t" + path + "\t");
    if (at == std::string::npos) return "";
    const size_t begin = cli.out.rfind('\n', at) + 1;
    return cli.out.substr(begin, cli.out.find('\n', at) - begin);
  }
  // The result code of the file's line.
  std::string Result(const std::string& path) const {
    const std::string l = Line(path);
    const size_t a = l.find('\t', l.find('\t') + 1) + 1;
    return l.substr(a, l.find('\t', a) - a);
  }
};

Recovered RecoverAll(const ExfatImage& img, const TempDir& dir) {
  img.Save(dir / "exfat.img");
  mkdir((dir / "out").c_str(), 0755);
  return {test::RunCli(
      {"recover", dir / "exfat.img", "--to", dir / "out", "--all", "--no-second-scan"})};
}

TEST(ExfatRecover, EachAllocationGivesItsBytes) {
  ExfatImage img;  // 1 KiB clusters
  const uint32_t cb = img.ClusterBytes();
  for (uint32_t c = 10; c < 40; ++c) FillCluster(img, c);
  size_t slot = ExfatImage::kFirstRootSlot;
  auto put = [&](const ExfatSetFields& s) {
    const auto set = ExfatSet(s);
    img.Put(ExfatImage::kRootCluster, slot, set);
    slot += set.size();
  };
  // Contiguous, written up to 1.5 clusters of its 3: zeros after.
  ExfatSetFields contiguous = ExfatFile(u"contiguous.bin", 10, 3 * cb);
  contiguous.validLength = cb + cb / 2;
  put(contiguous);
  // A chain 20 -> 25 -> 22 whose clusters are free and still linked.
  ExfatSetFields chained = ExfatFile(u"chained.bin", 20, 2 * cb + 10);
  chained.noFatChain = false;
  put(chained);
  img.SetChain({20, 25, 22});
  // A chain that now leads into a used cluster: the free clusters from 30 on.
  ExfatSetFields broken = ExfatFile(u"broken.bin", 30, 2 * cb);
  broken.noFatChain = false;
  put(broken);
  img.SetFat(30, 32);
  img.SetUsed(31, true);
  img.SetUsed(32, true);
  // Its first cluster is in use again.
  put(ExfatFile(u"taken.bin", 35, 100));
  img.SetUsed(35, true);
  put(ExfatFile(u"zero.bin", 0, 0));
  // A data length beyond what the volume holds (one bit: 4 EiB): what was written,
  // as damaged data, never a file that size; with the valid length beyond it too,
  // no file at all.
  ExfatSetFields huge = ExfatFile(u"huge.bin", 38, (1ull << 62) | 100);
  huge.validLength = 100;
  put(huge);
  put(ExfatFile(u"claimed.bin", 39, (1ull << 63) + 5));
  // Only the valid length beyond it: the data length's bytes, as damaged data.
  ExfatSetFields valid = ExfatFile(u"valid.bin", 36, 700);
  valid.validLength = 1ull << 62;
  put(valid);

  TempDir dir;
  const Recovered r = RecoverAll(img, dir);
  EXPECT_EQ(r.cli.exitCode, 1) << r.cli.err;  // taken.bin is not written in full
  EXPECT_EQ(r.Result("contiguous.bin"), "1") << r.cli.out;
  EXPECT_EQ(
      test::ReadFileBytes(dir / "out/contiguous.bin"),
      ClusterBytes(img, 10, cb) + ClusterBytes(img, 11, cb / 2) + std::string(cb + cb / 2, '\0'));
  EXPECT_EQ(r.Result("chained.bin"), "1");
  EXPECT_EQ(test::ReadFileBytes(dir / "out/chained.bin"),
            ClusterBytes(img, 20, cb) + ClusterBytes(img, 25, cb) + ClusterBytes(img, 22, 10));
  EXPECT_EQ(r.Result("broken.bin"), "1");
  EXPECT_EQ(test::ReadFileBytes(dir / "out/broken.bin"),
            ClusterBytes(img, 30, cb) + ClusterBytes(img, 33, cb));
  EXPECT_EQ(r.Result("taken.bin"), "2");
  EXPECT_EQ(r.Result("zero.bin"), "1");
  EXPECT_EQ(test::ReadFileBytes(dir / "out/zero.bin"), "");
  EXPECT_EQ(r.Result("huge.bin"), "60");
  EXPECT_EQ(test::ReadFileBytes(dir / "out/huge.bin"), ClusterBytes(img, 38, 100));
  EXPECT_EQ(r.Result("claimed.bin"), "60");
  struct stat st {};
  EXPECT_NE(stat((dir / "out/claimed.bin").c_str(), &st), 0);
  EXPECT_EQ(r.Result("valid.bin"), "60");
  EXPECT_EQ(test::ReadFileBytes(dir / "out/valid.bin"), ClusterBytes(img, 36, 700));

  // The report hashes what was written and ends.
  mkdir((dir / "again").c_str(), 0755);
  const test::CliResult report =
      test::RunCli({"recover", dir / "exfat.img", "--to", dir / "again", "--no-second-scan",
                    "--report", dir / "report.json", "--match", "huge.bin"});
  EXPECT_EQ(report.exitCode, 1) << report.err;
  const std::string line = test::ReadFileBytes(dir / "report.json");
  EXPECT_NE(line.find("\"result\":60"), std::string::npos) << line;
  EXPECT_NE(line.find("\"bytesWritten\":100"), std::string::npos) << line;
}

TEST(ExfatRecover, FilesGetTheTimesOfTheirEntries) {
  struct Case {
    const char* name;
    uint8_t utcOffset;
    uint8_t increment10ms;
    long long expectedModified;  // seconds since 1970 (UTC)
    long expectedNsec;
  };
  // 2024-05-17 12:34:56 is 1715949296 when read as UTC.
  const Case cases[] = {
      {"utc.txt", 0x80, 0, 1715949296, 0},
      {"east8.txt", 0x80 | 32, 150, 1715949296 - 8 * 3600 + 1, 500000000},  // +08:00, 1.5 s
      {"west5.txt", 0x80 | (0x80 - 20), 0, 1715949296 + 5 * 3600, 0},       // -05:00
  };
  ExfatImage img;
  size_t slot = ExfatImage::kFirstRootSlot;
  uint32_t cluster = 10;
  for (const Case& c : cases) {
    ExfatSetFields s =
        ExfatFile(std::u16string(c.name, c.name + std::strlen(c.name)), cluster++, 5);
    s.modifiedUtcOffset = c.utcOffset;
    s.modified10ms = c.increment10ms;
    s.accessedUtcOffset = c.utcOffset;
    const auto set = ExfatSet(s);
    img.Put(ExfatImage::kRootCluster, slot, set);
    slot += set.size();
  }
  // A stamp that holds no date leaves the time of writing.
  ExfatSetFields bad = ExfatFile(u"nodate.txt", cluster, 5);
  bad.modified = 0;
  bad.accessed = 0;
  img.Put(ExfatImage::kRootCluster, slot, ExfatSet(bad));
  TempDir dir;
  const Recovered r = RecoverAll(img, dir);
  ASSERT_EQ(r.cli.exitCode, 0) << r.cli.err;
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat((dir / "out/" + c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mtim.tv_sec, c.expectedModified) << c.name;
    EXPECT_EQ(st.st_mtim.tv_nsec, c.expectedNsec) << c.name;
    // The access stamp has no 10 ms field.
    EXPECT_EQ(st.st_atim.tv_sec, c.expectedModified - c.increment10ms / 100) << c.name;
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "out/nodate.txt").c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1715949296 + 86400);
}

}  // namespace
}  // namespace tvo
