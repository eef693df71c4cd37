// What a file source says about the holes of a sparse image file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "io/sector_source.h"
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

}  // namespace
}  // namespace tvo
