// The batched reader of cluster heads: the bytes it hands out and when it fails.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/sector_source.h"
#include "volume/cluster_heads.h"

namespace tvo {
namespace {

// Clusters of 1 KiB from offset 4096, cluster c filled with the byte c.
std::shared_ptr<std::vector<uint8_t>> Clusters(size_t count, size_t cutTail) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(4096 + count * 1024, 0xEE);
  for (size_t c = 0; c < count; ++c)
    std::fill_n(bytes->begin() + 4096 + c * 1024, 1024, static_cast<uint8_t>(c + 2));
  bytes->resize(bytes->size() - cutTail);
  return bytes;
}

ClusterLayout Layout(uint32_t clusters) {
  ClusterLayout l;
  l.firstClusterOffset = 4096;
  l.firstCluster = 2;
  l.clusterBytes = 1024;
  l.headBytes = 512;
  l.endCluster = 2 + clusters;
  return l;
}

TEST(ClusterHeads, HeadsAndRestsOfTheProbedClustersOnly) {
  auto source = MakeMemorySource(Clusters(10, 0));
  // Odd clusters are in use: never read, unless asked for.
  ClusterHeadReader r(source.get(), Layout(10), [](uint32_t c) { return c % 2 == 0; });
  for (uint32_t c = 2; c < 12; c += 2) {
    const uint8_t* h = r.Head(c);
    ASSERT_NE(h, nullptr) << c;
    EXPECT_EQ(h[0], c);
    EXPECT_EQ(h[511], c);
  }
  std::vector<uint8_t> rest(512);
  ASSERT_TRUE(r.Rest(6, rest.data(), rest.size()));
  EXPECT_EQ(rest, std::vector<uint8_t>(512, 6));
  // Heads 2 KiB apart are joined into one request: the five heads, one read.
  EXPECT_EQ(r.Stats().requests, 1u);
  EXPECT_EQ(r.Stats().bytesRead, 8u * 1024 + 512);
  // A cluster the guess left out, and one outside the layout.
  const uint8_t* h = r.Head(7);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h[0], 7);
  EXPECT_EQ(r.Head(1), nullptr);
  EXPECT_EQ(r.Head(12), nullptr);
  EXPECT_FALSE(r.Rest(12, rest.data(), rest.size()));
  EXPECT_FALSE(r.Rest(6, rest.data(), 100));  // too small a buffer
}

// A source whose every byte is dear: the heads are read alone, never the gaps between.
TEST(ClusterHeads, ASourceOfDearBytesGetsTheHeadsAlone) {
  class Dear final : public SectorSource {
   public:
    explicit Dear(std::unique_ptr<SectorSource> in) : in_(std::move(in)) {}
    uint32_t SectorSize() const override { return 512; }
    uint64_t Size() const override { return in_->Size(); }
    bool ReadAt(uint64_t off, void* buf, size_t len) override { return in_->ReadAt(off, buf, len); }
    bool CheapBytes() const override { return false; }

   private:
    std::unique_ptr<SectorSource> in_;
  };
  Dear source(MakeMemorySource(Clusters(10, 0)));
  ClusterHeadReader r(&source, Layout(10), [](uint32_t c) { return c % 2 == 0; });
  for (uint32_t c = 2; c < 12; c += 2) {
    const uint8_t* h = r.Head(c);
    ASSERT_NE(h, nullptr) << c;
    EXPECT_EQ(h[0], c);
    EXPECT_EQ(h[511], c);
  }
  std::vector<uint8_t> rest(512);
  ASSERT_TRUE(r.Rest(6, rest.data(), rest.size()));
  EXPECT_EQ(rest, std::vector<uint8_t>(512, 6));
  EXPECT_EQ(r.Stats().requests, 6u);
  EXPECT_EQ(r.Stats().bytesRead, 6u * 512);
}

TEST(ClusterHeads, AHeadFailsExactlyWhenItsOwnBytesAreMissing) {
  // The source ends 256 bytes into the head of the last cluster: the joined request
  // fails, each head is read on its own, and only the last one fails.
  auto source = MakeMemorySource(Clusters(10, 1024 - 256));
  ClusterHeadReader r(source.get(), Layout(10), nullptr);
  for (uint32_t c = 2; c < 11; ++c) {
    const uint8_t* h = r.Head(c);
    ASSERT_NE(h, nullptr) << c;
    EXPECT_EQ(h[0], c);
  }
  EXPECT_EQ(r.Head(11), nullptr);
  std::vector<uint8_t> rest(512);
  EXPECT_TRUE(r.Rest(10, rest.data(), rest.size()));
  EXPECT_EQ(rest[0], 10);
  EXPECT_FALSE(r.Rest(11, rest.data(), rest.size()));
}

}  // namespace
}  // namespace tvo
