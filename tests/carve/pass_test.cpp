// The pass over volumes in memory: files in one piece, across clusters in use, and
// in two or three pieces around other data come back byte for byte; finds already
// listed are left alone; holes are not read; stop, pause and progress behave.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "carve/carve_pass.h"
#include "carve/carved_reader.h"
#include "carve/content_time.h"
#include "carve/source_volume.h"
#include "io/sector_source.h"
#include "tests/carve/carve_fixtures.h"

namespace tvo::carve {
namespace {

using test::Bytes;
using test::Fixture;

constexpr uint32_t kCluster = 1024;

// A volume's bytes, files written into chosen clusters.
struct Disk {
  explicit Disk(uint64_t clusters)
      : bytes(std::make_shared<std::vector<uint8_t>>(clusters * kCluster)) {}

  // Writes data into the runs in order; returns the runs actually used.
  std::vector<ClusterExtent> Place(const Bytes& data, std::vector<ClusterExtent> runs) {
    size_t at = 0;
    std::vector<ClusterExtent> used;
    for (const ClusterExtent& r : runs) {
      if (at >= data.size()) break;
      const size_t n = std::min<size_t>(data.size() - at, r.count * kCluster);
      std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n),
                bytes->begin() + static_cast<long>(r.first * kCluster));
      used.push_back({r.first, (n + kCluster - 1) / kCluster});
      at += n;
    }
    EXPECT_EQ(at, data.size()) << "runs too short for the file";
    return used;
  }
  // Lays data from cluster `first` on, each piece `pieces[i]` clusters long, then
  // skipping `gaps[i]` clusters; the last piece takes the rest.
  std::vector<ClusterExtent> PlaceInPieces(const Bytes& data, uint64_t first,
                                           std::vector<uint64_t> pieces,
                                           std::vector<uint64_t> gaps) {
    std::vector<ClusterExtent> runs;
    uint64_t at = first;
    for (size_t i = 0; i < pieces.size(); ++i) {
      runs.push_back({at, pieces[i]});
      at += pieces[i] + gaps[i];
    }
    runs.push_back({at, (data.size() + kCluster - 1) / kCluster});
    return Place(data, runs);
  }

  std::shared_ptr<std::vector<uint8_t>> bytes;
};

struct Carved {
  CarveResult result;
  std::unique_ptr<SectorSource> source;
  std::unique_ptr<SourceVolume> volume;

  // The bytes of the find whose start cluster is `start` (empty when none).
  Bytes BytesAt(uint64_t start) const {
    for (const CarvedFind& f : result.finds) {
      if (f.StartCluster() != start) continue;
      CarvedReader r(*volume, f);
      Bytes out(r.Size());
      EXPECT_EQ(r.ReadAt(0, out.data(), out.size()), static_cast<int64_t>(out.size()));
      return out;
    }
    return {};
  }
  const CarvedFind* FindAt(uint64_t start) const {
    for (const CarvedFind& f : result.finds)
      if (f.StartCluster() == start) return &f;
    return nullptr;
  }
};

Carved CarveDisk(const Disk& d, std::vector<ClusterExtent> inUse = {},
                 std::vector<ClusterExtent> owned = {}, std::vector<uint64_t> listed = {},
                 const CarveCallbacks& cb = {}, CarveLimits limits = {}) {
  Carved c;
  c.source = MakeMemorySource(d.bytes);
  c.volume = std::make_unique<SourceVolume>(*c.source, kCluster, inUse, owned, listed);
  c.result = RunCarvePass(*c.volume, cb, limits);
  return c;
}

TEST(CarvePass, FilesInOnePieceComeBackWhole) {
  Disk d(400);
  const char* names[] = {"photo.jpg", "picture.png", "video.mp4", "sound.wav",
                         "doc.docx",  "data.sqlite", "archive.7z"};
  std::vector<uint64_t> starts;
  uint64_t at = 3;
  for (const char* n : names) {
    const Bytes f = Fixture(n);
    d.Place(f, {{at, 1000}});
    starts.push_back(at);
    at += (f.size() + kCluster - 1) / kCluster + 2;
  }
  const Carved c = CarveDisk(d);
  ASSERT_EQ(c.result.finds.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(c.BytesAt(starts[i]), Fixture(names[i])) << names[i];
    const CarvedFind* f = c.FindAt(starts[i]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->condition, CarveCondition::kGood) << names[i];
    EXPECT_EQ(f->fragments, 1);
  }
  // Named by the capture time where the content has one, by start cluster elsewhere.
  EXPECT_EQ(c.FindAt(starts[0])->nameHint, "20230714_092653.jpg");
  EXPECT_EQ(c.FindAt(starts[0])->time, CivilSeconds(2023, 7, 14, 9, 26, 53));
  EXPECT_EQ(c.FindAt(starts[1])->nameHint,
            "f" + std::string(7 - std::to_string(starts[1]).size(), '0') +
                std::to_string(starts[1]) + ".png");
  EXPECT_EQ(c.FindAt(starts[2])->nameHint, "20220304_050607.mp4");
  EXPECT_EQ(c.FindAt(starts[4])->kind, Kind::kDocx);
}

TEST(CarvePass, AFileGoesOnPastClustersInUse) {
  Disk d(100);
  const Bytes photo = Fixture("photo.jpg");  // 15 clusters
  // Clusters 14-19 are in use by a file the engine lists; the photo was written
  // around them, as a file system allocates.
  const auto runs = d.Place(photo, {{10, 4}, {20, 100}});
  d.Place(test::Noise(6 * kCluster, 5), {{14, 6}});
  const Carved c = CarveDisk(d, {{14, 6}});
  ASSERT_EQ(c.result.finds.size(), 1u);
  EXPECT_EQ(c.BytesAt(10), photo);
  EXPECT_EQ(c.result.finds[0].runs, runs);
  EXPECT_EQ(c.result.finds[0].condition, CarveCondition::kGood);
}

struct SplitCase {
  const char* name;
  std::vector<uint64_t> pieces;  // clusters of each piece but the last
  std::vector<uint64_t> gaps;    // clusters of other data after each piece
  const char* filler;            // the other data: a fixture, or noise when null
};

class Fragments : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Fragments, ComeBackByteForByte) {
  const SplitCase& s = GetParam();
  Disk d(600);
  const Bytes file = Fixture(s.name);
  const auto runs = d.PlaceInPieces(file, 20, s.pieces, s.gaps);
  // Fill each gap with the other data.
  std::vector<uint64_t> fillerStarts;
  for (size_t i = 0; i < s.gaps.size(); ++i) {
    const uint64_t at = runs[i].end();
    Bytes fill = s.filler ? Fixture(s.filler) : test::Noise(s.gaps[i] * kCluster, 40 + i);
    fill.resize(std::min<size_t>(fill.size(), s.gaps[i] * kCluster));
    d.Place(fill, {{at, s.gaps[i]}});
    fillerStarts.push_back(at);
  }
  const Carved c = CarveDisk(d);
  const CarvedFind* f = c.FindAt(20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->condition, CarveCondition::kGood);
  EXPECT_EQ(f->fragments, static_cast<int>(s.pieces.size()) + 1);
  EXPECT_EQ(f->runs, runs);
  EXPECT_EQ(c.BytesAt(20), file);
  // The data in the gaps is carved on its own when it is a file.
  if (s.filler) {
    for (size_t i = 0; i < fillerStarts.size(); ++i) {
      if (Fixture(s.filler).size() <= s.gaps[i] * kCluster)
        EXPECT_EQ(c.BytesAt(fillerStarts[i]), Fixture(s.filler));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TwoAndThreePieces, Fragments,
                         ::testing::Values(
                             // Around a whole other photo, as a camera or a copy writes them.
                             SplitCase{"big.jpg", {7}, {23}, "big2.jpg"},
                             // Around stretches of other data.
                             SplitCase{"big.jpg", {11}, {5}, nullptr},
                             SplitCase{"big3.jpg", {4, 6}, {3, 9}, nullptr},
                             SplitCase{"big2.jpg", {5, 5}, {15, 23}, "photo.jpg"},
                             SplitCase{"restart.jpg", {3}, {2}, nullptr},
                             SplitCase{"big.png", {9}, {4}, nullptr},
                             SplitCase{"big.png", {10, 12}, {8, 3}, "sound.wav"},
                             SplitCase{"archive.zip", {6}, {9}, "sound.wav"},
                             SplitCase{"archive.zip", {3}, {2}, nullptr},
                             // A photo's decoder tells where each wrong continuation
                             // goes astray: more than three pieces are put together too.
                             SplitCase{"big.jpg", {4, 5, 3}, {2, 6, 3}, "notes.txt"}));

TEST(CarvePass, UnmendableFileIsFair) {
  Disk d(100);
  Bytes photo = Fixture("photo.jpg");
  // The second half of the photo is gone: noise where it was, nothing after.
  d.Place(photo, {{5, 100}});
  d.Place(test::Noise(10 * kCluster, 9), {{12, 10}});
  const Carved c = CarveDisk(d);
  const CarvedFind* f = c.FindAt(5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->condition, CarveCondition::kFair);
  EXPECT_LE(f->length, 8u * kCluster);
}

TEST(CarvePass, ListedFindsAreLeftAlone) {
  Disk d(200);
  const Bytes a = Fixture("photo.jpg"), b = Fixture("picture.png"), e = Fixture("sound.wav");
  d.Place(a, {{10, 100}});
  d.Place(b, {{50, 100}});
  d.Place(e, {{100, 100}});
  // a's start is a listed find (a deleted entry); b's clusters are owned by one.
  const Carved c = CarveDisk(d, {}, {{50, 20}}, {10});
  ASSERT_EQ(c.result.finds.size(), 1u);
  EXPECT_EQ(c.result.finds[0].StartCluster(), 100u);
  EXPECT_EQ(c.BytesAt(100), e);
}

// A source whose bytes below dataStart are a hole of a sparse image; it counts the
// bytes read there.
class SparseSource final : public SectorSource {
 public:
  SparseSource(std::shared_ptr<std::vector<uint8_t>> b, uint64_t dataStart)
      : inner_(MakeMemorySource(b)), dataStart_(dataStart) {}
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return inner_->Size(); }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off < dataStart_) holeBytesRead += std::min<uint64_t>(len, dataStart_ - off);
    return inner_->ReadAt(off, buf, len);
  }
  void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) override {
    *begin = std::max(off, dataStart_);
    *end = Size();
  }
  uint64_t holeBytesRead = 0;

 private:
  std::unique_ptr<SectorSource> inner_;
  uint64_t dataStart_;
};

TEST(CarvePass, HolesAreNotRead) {
  Disk d(4096);
  const Bytes photo = Fixture("photo.jpg");
  d.Place(photo, {{4000, 100}});
  SparseSource src(d.bytes, 4000ull * kCluster);
  SourceVolume v(src, kCluster);
  const CarveResult r = RunCarvePass(v);
  ASSERT_EQ(r.finds.size(), 1u);
  EXPECT_EQ(r.finds[0].StartCluster(), 4000u);
  EXPECT_EQ(src.holeBytesRead, 0u);
  EXPECT_LE(r.headsRead, 96u);
}

TEST(CarvePass, StopPauseAndProgress) {
  Disk d(1000);
  d.Place(Fixture("photo.jpg"), {{900, 100}});
  std::atomic<bool> stop{false};
  int pauses = 0;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  CarveCallbacks cb;
  cb.stop = &stop;
  cb.pausePoint = [&] { ++pauses; };
  cb.progress = [&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); };
  CarveLimits limits;
  limits.headBatch = 100;
  Carved whole = CarveDisk(d, {}, {}, {}, cb, limits);
  EXPECT_FALSE(whole.result.stopped);
  EXPECT_EQ(whole.result.finds.size(), 1u);
  EXPECT_EQ(pauses, 10);  // once per batch of heads, not per cluster
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(uint64_t{1000}, uint64_t{1000}));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);

  // Stopped from within the pause point: the pass ends there, the photo not reached.
  pauses = 0;
  cb.pausePoint = [&] {
    if (++pauses == 3) stop = true;
  };
  Carved stopped = CarveDisk(d, {}, {}, {}, cb, limits);
  EXPECT_TRUE(stopped.result.stopped);
  EXPECT_TRUE(stopped.result.finds.empty());
  EXPECT_EQ(pauses, 3);
}

TEST(CarvedReader, ReadsAtAnyOffset) {
  Disk d(200);
  const Bytes file = Fixture("big.jpg");
  d.PlaceInPieces(file, 7, {5, 4}, {3, 6});
  const Carved c = CarveDisk(d);
  const CarvedFind* f = c.FindAt(7);
  ASSERT_NE(f, nullptr);
  CarvedReader r(*c.volume, *f);
  ASSERT_EQ(r.Size(), file.size());
  // Reads that start and end inside clusters and cross the pieces' ends.
  for (uint64_t off :
       {uint64_t{0}, uint64_t{1}, uint64_t{kCluster - 3}, uint64_t{5 * kCluster - 10},
        uint64_t{9 * kCluster + 500}, uint64_t{file.size() - 7}}) {
    for (size_t len : {size_t{1}, size_t{100}, size_t{3 * kCluster + 17}}) {
      Bytes got(len);
      const int64_t n = r.ReadAt(off, got.data(), len);
      const size_t want = std::min<size_t>(len, file.size() - off);
      ASSERT_EQ(n, static_cast<int64_t>(want)) << off << "+" << len;
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(want),
                             file.begin() + static_cast<long>(off)))
          << off << "+" << len;
    }
  }
  uint8_t b;
  EXPECT_EQ(r.ReadAt(file.size(), &b, 1), 0);
}

}  // namespace
}  // namespace tvo::carve
