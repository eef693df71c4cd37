// What a file source says about the holes of a sparse image file, and how it meets
// the faults of failing media: a bad range, a file that shrinks under it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/sector_source.h"
#include "tests/support/fault_fuse.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

constexpr uint64_t kKiB = 1024;

TEST(FileSource, HolesOfASparseFileCountFromTheWindowStart) {
  // 1 MiB: a hole, 64 KiB of data at 512 KiB, a hole to the end.
  test::TempDir dir;
  const std::string path = dir / "sparse.img";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> data(64 * kKiB, 0xAB);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 512 * kKiB), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::ftruncate(fd, 1024 * kKiB), 0);
  ::close(fd);

  int err = 0;
  // A window from 128 KiB on, as a partition of an image is read.
  std::unique_ptr<SectorSource> s = OpenFileSource(path, 128 * kKiB, 0, &err);
  ASSERT_TRUE(s) << err;
  uint64_t begin = 0, end = 0;
  s->DataAfter(0, &begin, &end);
  if (begin == 0) GTEST_SKIP() << "this file system does not report holes";
  EXPECT_EQ(begin, 384 * kKiB);
  EXPECT_EQ(end, 448 * kKiB);
  s->DataAfter(400 * kKiB, &begin, &end);  // inside the data
  EXPECT_EQ(begin, 400 * kKiB);
  EXPECT_EQ(end, 448 * kKiB);
  s->DataAfter(500 * kKiB, &begin, &end);  // only a hole follows
  EXPECT_EQ(begin, s->Size());
  s->DataAfter(s->Size(), &begin, &end);  // nothing is known past the end
  EXPECT_EQ(begin, s->Size());
  s->WillRead(0, 2 * s->Size());  // advice only, also past the end

  // A buffer knows of no holes.
  std::unique_ptr<SectorSource> m = MakeMemorySource(std::make_shared<std::vector<uint8_t>>(4096));
  m->DataAfter(100, &begin, &end);
  EXPECT_EQ(begin, 100u);
  EXPECT_EQ(end, 4096u);
}

// A bad range fails every read that touches it and no other, however often it is
// read; once the file shrinks, reads past its new end fail rather than read zeros.
TEST(FileSource, ABadRangeAndAShrinkingFileAreReadErrors) {
  if (std::string why = test::FaultFuse::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  std::vector<uint8_t> bytes(256 * kKiB);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  test::WriteFileBytes(dir / "disk.img", std::string(bytes.begin(), bytes.end()));
  test::FaultFuse served(dir / "disk.img", {.failing = {{100 * kKiB, 512}}});
  ASSERT_TRUE(served.Ready()) << served.Error();
  int err = 0;
  std::unique_ptr<SectorSource> s = OpenFileSource(served.File(), 0, 0, &err);
  ASSERT_TRUE(s) << err;
  EXPECT_EQ(s->Size(), bytes.size());
  std::vector<uint8_t> got(4 * kKiB);
  for (int again = 0; again < 2; ++again) {
    EXPECT_FALSE(s->ReadAt(98 * kKiB, got.data(), got.size()));
    EXPECT_FALSE(s->ReadAt(100 * kKiB + 511, got.data(), 1));
  }
  ASSERT_TRUE(s->ReadAt(100 * kKiB + 512, got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 100 * kKiB + 512));
  ASSERT_TRUE(served.Fail(0, 512));
  EXPECT_FALSE(s->ReadAt(0, got.data(), 512));
  ASSERT_TRUE(served.Heal());
  ASSERT_TRUE(s->ReadAt(98 * kKiB, got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 98 * kKiB));
  ASSERT_TRUE(served.Resize(64 * kKiB));
  EXPECT_FALSE(s->ReadAt(62 * kKiB, got.data(), got.size()));
  ASSERT_TRUE(s->ReadAt(60 * kKiB, got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 60 * kKiB));
}

}  // namespace
}  // namespace tvo
