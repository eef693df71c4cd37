// What a file source says about the holes of a sparse image file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/sector_source.h"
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

std::string WriteFile(const test::TempDir& dir, const std::vector<uint8_t>& bytes) {
  const std::string path = dir / "image.img";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  return path;
}

// An image file is read through a mapping for small reads and with pread for large
// ones; a window that starts inside a page reads the same bytes either way.
TEST(FileSource, ReadsOfAWindowGiveItsBytes) {
  test::TempDir dir;
  std::vector<uint8_t> bytes(300 * kKiB);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::string path = WriteFile(dir, bytes);
  constexpr uint64_t kStart = 1000;  // not on a page boundary
  int err = 0;
  std::unique_ptr<SectorSource> s = OpenFileSource(path, kStart, 250 * kKiB, &err);
  ASSERT_TRUE(s) << err;
  EXPECT_TRUE(s->SmallReadsCheap());
  struct Read {
    uint64_t off;
    size_t len;
    bool ok;
  };
  const Read reads[] = {
      {0, 512, true},
      {4096 - kStart - 10, 64, true},    // across a page boundary of the file
      {250 * kKiB - 512, 512, true},     // the window's last sector
      {250 * kKiB - 511, 512, false},    // one byte past the window
      {250 * kKiB, 0, true},
      {250 * kKiB + 1, 0, false},
      {3, 200 * kKiB, true},             // large: pread
      {0, 250 * kKiB + 1, false},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.off);
    std::vector<uint8_t> got(r.len + 1, 0xEE);
    ASSERT_EQ(s->ReadAt(r.off, got.data(), r.len), r.ok);
    if (!r.ok) continue;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(r.len),
                           bytes.begin() + static_cast<ptrdiff_t>(kStart + r.off)));
    EXPECT_EQ(got[r.len], 0xEE);
  }
  s->WillReadSoon(250 * kKiB - 10, 4096);  // advice only, also past the end
  s->WillReadSoon(300 * kKiB, 4096);
}

// A file cut short after it was opened: the pages past its new end cannot be read
// through the mapping (the kernel signals SIGBUS); those reads fail, on any thread,
// and the process goes on.
TEST(FileSource, AFileCutShortFailsItsReadsPastTheCut) {
  test::TempDir dir;
  const std::string path = WriteFile(dir, std::vector<uint8_t>(256 * kKiB, 0x5A));
  int err = 0;
  std::unique_ptr<SectorSource> s = OpenFileSource(path, 0, 0, &err);
  ASSERT_TRUE(s) << err;
  ASSERT_EQ(::truncate(path.c_str(), 16 * kKiB), 0);
  auto readsAfterTheCut = [&] {
    uint8_t buf[512];
    EXPECT_TRUE(s->ReadAt(4 * kKiB, buf, sizeof buf));
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_FALSE(s->ReadAt(64 * kKiB, buf, sizeof buf));
    EXPECT_FALSE(s->ReadAt(200 * kKiB, buf, sizeof buf));
    s->WillReadSoon(128 * kKiB, 4096);  // a prefetch of a missing page does nothing
  };
  readsAfterTheCut();
  std::thread other(readsAfterTheCut);
  other.join();
  readsAfterTheCut();
}

}  // namespace
}  // namespace tvo
