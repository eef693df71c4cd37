// The data reader of exFAT finds over built volumes in memory: reads at any offset
// give the bytes that recovery writes, a cluster that cannot be read stops the
// data where recovery stops, and the data that cannot be had says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fs/exfat/exfat_analyze.h"
#include "fs/exfat/exfat_data.h"
#include "fs/exfat/exfat_find.h"
#include "fs/exfat/exfat_volume.h"
#include "tests/fs/exfat/exfat_cli.h"
#include "tests/fs/exfat/spoiled_source.h"

namespace tvo {
namespace {

using test::ExfatFile;
using test::ExfatImage;
using test::ExfatSet;
using test::ExfatSetFields;
using test::TempDir;

std::shared_ptr<ExfatVolume> OpenVolume(const ExfatImage& img,
                                        std::vector<std::pair<uint64_t, uint64_t>> bad = {}) {
  VolumeInfo v;
  EXPECT_EQ(AnalyzeExfatBootRegion(v, img.bytes.data(), img.bytes.size()),
            AnalyzeResult::kAnalyzed);
  const ExfatGeometry* g = ExfatGeometryOf(v);
  if (!g) return nullptr;
  return ExfatVolume::Open(*g, std::make_shared<test::SpoiledSource>(img.bytes, std::move(bad)));
}

FoundEntry Find(const ExfatSetFields& s) {
  FoundEntry e{};
  e.startCluster = s.firstCluster;
  e.fileSize = s.dataLength;
  ExfatFindFields f;
  f.dataLength = s.dataLength;
  f.validLength = s.validLength == UINT64_MAX ? s.dataLength : s.validLength;
  f.noFatChain = s.noFatChain ? 1 : 0;
  SetExfatFields(e, f);
  return e;
}

void FillClusters(ExfatImage& img, uint32_t first, uint32_t count) {
  for (uint32_t c = first; c < first + count; ++c)
    for (uint32_t k = 0; k < img.ClusterBytes(); ++k)
      img.Cluster(c)[k] = static_cast<uint8_t>(c * 7 + k / 3);
}

// Reads [offset, offset + n) through the reader.
std::string ReadThrough(FindData& d, uint64_t offset, size_t n) {
  std::string out(n, '\x55');
  const size_t got = d.ReadAt(offset, std::span(reinterpret_cast<uint8_t*>(out.data()), n));
  out.resize(got);
  return out;
}

TEST(ExfatData, ReadsAtAnyOffsetGiveTheRecoveredBytes) {
  ExfatImage img(4096, 9, 1);  // 1 KiB clusters: reads of 1 MiB span 1024 of them
  const uint32_t cb = img.ClusterBytes();
  FillClusters(img, 10, 4000);
  std::vector<uint32_t> chain;
  for (uint32_t c = 10; c < 710; ++c) chain.push_back(c);
  for (uint32_t c = 1500; c < 2800; ++c) chain.push_back(c);
  for (uint32_t c = 3000; c < 3500; ++c) chain.push_back(c);
  img.SetChain(chain);
  // A chain through three runs, written up to 5000 bytes before its end.
  ExfatSetFields fragmented = ExfatFile(u"fragmented.bin", 10, uint64_t{2500} * cb - 300);
  fragmented.noFatChain = false;
  fragmented.validLength = fragmented.dataLength - 5000;
  // Contiguous, written up to 70,000 bytes of its 300 clusters.
  ExfatSetFields contiguous = ExfatFile(u"contiguous.bin", 3600, uint64_t{300} * cb + 17);
  contiguous.validLength = 70000;
  // A chain that now leads into a used cluster: the free clusters from its first on,
  // around a used run.
  ExfatSetFields broken = ExfatFile(u"broken.bin", 720, uint64_t{1200} * cb + 1);
  broken.noFatChain = false;
  img.SetFat(720, 4000);
  img.SetUsedRun(1000, 300, true);
  size_t slot = ExfatImage::kFirstRootSlot;
  for (const ExfatSetFields& s : {fragmented, contiguous, broken}) {
    const auto set = ExfatSet(s);
    img.Put(ExfatImage::kRootCluster, slot, set);
    slot += set.size();
  }
  img.SetUsed(4000, true);

  TempDir dir;
  img.Save(dir / "exfat.img");
  mkdir((dir / "out").c_str(), 0755);
  const test::CliResult r = test::RunCli(
      {"recover", dir / "exfat.img", "--to", dir / "out", "--all", "--no-second-scan"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  const std::shared_ptr<ExfatVolume> vol = OpenVolume(img);
  ASSERT_NE(vol, nullptr);
  std::mt19937 random(22);
  for (const ExfatSetFields& s : {fragmented, contiguous, broken}) {
    const std::string name(s.name.begin(), s.name.end());
    const std::string recovered = test::ReadFileBytes(dir / ("out/" + name));
    ASSERT_EQ(recovered.size(), s.dataLength) << name;
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> d = OpenExfatFileData(vol, Find(s), &refused);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->Size(), s.dataLength);
    const uint64_t valid = std::min(s.validLength, s.dataLength);
    EXPECT_EQ(d->StretchAt(0).length, valid) << name;
    EXPECT_FALSE(d->StretchAt(0).hole);
    if (valid < s.dataLength) {
      EXPECT_EQ(d->StretchAt(valid).length, s.dataLength - valid) << name;
      EXPECT_TRUE(d->StretchAt(valid).hole);
    }
    EXPECT_EQ(d->StretchAt(s.dataLength).length, 0u);

    // The edges of clusters, runs, reads and the valid length, and random places.
    std::vector<uint64_t> offsets = {
        0,         1,     cb - 1,          cb, 700ull * cb - 1, (1u << 20) - 3, (1u << 20) + 1,
        valid - 1, valid, s.dataLength - 1};
    for (int k = 0; k < 40; ++k) offsets.push_back(random() % s.dataLength);
    std::erase_if(offsets, [&s](uint64_t off) { return off >= s.dataLength; });
    for (uint64_t off : offsets)
      for (size_t n :
           {size_t{1}, size_t{3}, size_t{1000}, size_t{4097}, size_t{1} << 20, size_t{3} << 20}) {
        const size_t expected = static_cast<size_t>(std::min<uint64_t>(n, s.dataLength - off));
        ASSERT_EQ(ReadThrough(*d, off, n), recovered.substr(off, expected))
            << name << " at " << off << " for " << n;
      }
    EXPECT_EQ(ReadThrough(*d, s.dataLength, 10), "");
    EXPECT_EQ(d->Stop(), RecoverBase::kRecovered) << name;
  }
}

TEST(ExfatData, SectorsThatCannotBeReadAreZerosAndTheRestIsRead) {
  // Read front to back in 1 MiB requests as recovery reads: every byte comes, the
  // bad sectors' as zeros, counted once however often they are read.
  struct Case {
    const char* what;
    uint8_t clusterShift;
    uint32_t clusters;  // of the volume
    uint32_t fileClusters;
    uint64_t valid;                                  // the valid data length; UINT64_MAX: all of it
    std::vector<std::pair<uint64_t, uint64_t>> bad;  // {offset, length} in the file
    uint64_t lost;
  };
  const Case cases[] = {
      {"one sector in the second MiB",
       1,
       4096,
       3000,
       UINT64_MAX,
       {{(1u << 20) + 5 * 1024, 512}},
       512},
      {"a byte of the first sector", 1, 4096, 3000, UINT64_MAX, {{100, 1}}, 512},
      {"runs across a piece's edge and in the last piece",
       1,
       4096,
       3000,
       UINT64_MAX,
       {{(1u << 20) - 1024, 2048}, {3000ull * 1024 - 1, 1}},
       2048 + 512},
      {"a sector past the valid length", 1, 4096, 30, 5000, {{6000, 512}}, 0},
      {"the sector that holds the valid length", 1, 4096, 30, 5000, {{4900, 1}}, 5000 - 4608},
      {"2 MiB clusters: a whole cluster", 12, 8, 3, UINT64_MAX, {{2u << 20, 2u << 20}}, 2u << 20},
  };
  for (const Case& c : cases) {
    ExfatImage img(c.clusters, 9, c.clusterShift);
    const uint32_t first = 5;
    FillClusters(img, first, c.fileClusters);
    ExfatSetFields s = ExfatFile(u"f", first, uint64_t{c.fileClusters} * img.ClusterBytes());
    s.validLength = c.valid;
    const std::shared_ptr<ExfatVolume> clean = OpenVolume(img);
    const uint64_t fileStart = clean->ClusterOffset(first);
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    for (const auto& [at, n] : c.bad) bad.push_back({fileStart + at, n});
    const std::shared_ptr<ExfatVolume> vol = OpenVolume(img, bad);
    ASSERT_NE(vol, nullptr);
    RecoverBase refused{};
    const std::unique_ptr<FindData> whole = OpenExfatFileData(clean, Find(s), &refused);
    const std::unique_ptr<FindData> d = OpenExfatFileData(vol, Find(s), &refused);
    ASSERT_TRUE(whole && d);
    // What the clean volume gives, with zeros over every sector that a bad range
    // touches, inside the valid length.
    std::string expected = ReadThrough(*whole, 0, static_cast<size_t>(s.dataLength));
    const uint64_t valid = std::min(c.valid, s.dataLength);
    for (const auto& [at, n] : c.bad)
      for (uint64_t k = at / 512 * 512; k < (at + n + 511) / 512 * 512 && k < valid; ++k)
        expected[k] = '\0';
    std::string got;
    for (uint64_t at = 0;;) {
      const std::string piece = ReadThrough(*d, at, 1u << 20);
      got += piece;
      at += piece.size();
      if (piece.size() < (1u << 20)) break;
    }
    EXPECT_EQ(got.size(), expected.size()) << c.what;
    EXPECT_TRUE(got == expected) << c.what;
    EXPECT_EQ(d->UnreadableBytes(), c.lost) << c.what;
    EXPECT_EQ(d->Stop(), c.lost ? RecoverBase::kUnreadableParts : RecoverBase::kRecovered)
        << c.what;
    // Read again (a preview, a mounted view): the same bytes, nothing counted twice.
    EXPECT_TRUE(ReadThrough(*d, 0, got.size()) == expected) << c.what;
    EXPECT_EQ(d->UnreadableBytes(), c.lost) << c.what;
  }
}

TEST(ExfatData, DataThatCannotBeHadSaysWhy) {
  struct Case {
    const char* what;
    ExfatSetFields set;
    void (*spoil)(ExfatImage&);
    bool opened;
    RecoverBase result;  // the refusal, or where the data stops
  };
  const uint32_t cb = ExfatImage().ClusterBytes();
  auto chained = [](ExfatSetFields s) {
    s.noFatChain = false;
    return s;
  };
  const Case cases[] = {
      {"first cluster in use", ExfatFile(u"a", 10, 100), [](ExfatImage& i) { i.SetUsed(10, true); },
       false, RecoverBase::kSpaceAllocated},
      {"first cluster past the heap", ExfatFile(u"a", 70, 100), [](ExfatImage&) {}, false,
       RecoverBase::kSpaceAllocated},
      {"empty, wherever it starts", ExfatFile(u"a", 0, 0), [](ExfatImage&) {}, true,
       RecoverBase::kRecovered},
      {"contiguous run past the heap", ExfatFile(u"a", 60, 10ull * cb), [](ExfatImage&) {}, true,
       RecoverBase::kReadError},
      {"more clusters than are free", chained(ExfatFile(u"a", 10, 62ull * cb)), [](ExfatImage&) {},
       true, RecoverBase::kFragmented},
      {"both lengths beyond the heap", ExfatFile(u"a", 10, 64ull * cb + 1), [](ExfatImage&) {},
       false, RecoverBase::kDamagedData},
      {"nothing written",
       [&] {
         ExfatSetFields s = ExfatFile(u"a", 60, 50ull * cb);
         s.validLength = 0;
         return s;
       }(),
       [](ExfatImage&) {}, true, RecoverBase::kRecovered},
  };
  for (const Case& c : cases) {
    ExfatImage img;
    c.spoil(img);
    RecoverBase refused = RecoverBase::kRecovered;
    const std::unique_ptr<FindData> d = OpenExfatFileData(OpenVolume(img), Find(c.set), &refused);
    ASSERT_EQ(d != nullptr, c.opened) << c.what;
    if (!d) {
      EXPECT_EQ(refused, c.result) << c.what;
      continue;
    }
    const uint64_t valid = std::min(c.set.validLength, c.set.dataLength);
    if (c.result == RecoverBase::kRecovered) {
      // Zeros past the valid length (here all of it).
      EXPECT_EQ(d->StretchAt(0).length, c.set.dataLength - valid) << c.what;
      EXPECT_EQ(ReadThrough(*d, 0, 7), std::string(std::min<uint64_t>(7, c.set.dataLength), '\0'));
    } else {
      EXPECT_EQ(d->StretchAt(0).length, 0u) << c.what;
      EXPECT_EQ(ReadThrough(*d, 0, 7), "") << c.what;
    }
    EXPECT_EQ(d->Stop(), c.result) << c.what;
  }
  RecoverBase refused = RecoverBase::kRecovered;
  EXPECT_EQ(OpenExfatFileData(nullptr, Find(ExfatFile(u"a", 10, 1)), &refused), nullptr);
  EXPECT_EQ(refused, RecoverBase::kReadError);
}

}  // namespace
}  // namespace tvo
