// The grains a monolithic sparse VMDK does not store are holes of the disk; every byte
// still reads as the library reads it, and tables that do not check out tell nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/image_containers.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::TempDir;
using test::WriteFileBytes;

constexpr uint64_t kMiB = 1 << 20;

// 6 MiB of a pattern with a megabyte of zeros at 2 MiB, which qemu-img leaves out.
std::string Disk() {
  std::string s(6 * kMiB, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + (i >> 12)) >> 3);
  std::fill(s.begin() + 2 * kMiB, s.begin() + 3 * kMiB, '\0');
  return s;
}

std::unique_ptr<SectorSource> OpenVmdk(const std::string& path) {
  ImageKind kind;
  ImageError error;
  if (!DetectImageKind(path, &kind, &error) || kind != ImageKind::kVmdk) return nullptr;
  return OpenImageSource(path, kind, nullptr, &error);
}

TEST(VmdkGrainHoles, GrainsNotStoredArePassedOver) {
  if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "no qemu-img";
  struct Case {
    const char* name;
    const char* options;
    bool holes;  // the second scan may pass over the megabyte of zeros
  };
  const Case cases[] = {
      {"monolithic sparse", "", true},
      {"stream-optimized", "-o subformat=streamOptimized", false},  // the library's alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string disk = Disk();
    WriteFileBytes(dir / "disk.raw", disk);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && qemu-img convert -f raw -O vmdk " +
                           c.options + " disk.raw disk.vmdk >/dev/null 2>&1")
                              .c_str()),
              0);
    auto src = OpenVmdk(dir / "disk.vmdk");
    ASSERT_TRUE(src);
    std::string all(disk.size(), 'x');
    ASSERT_TRUE(src->ReadAt(0, all.data(), all.size()));
    EXPECT_TRUE(all == disk);
    for (uint64_t off : {uint64_t{0}, 2 * kMiB, 2 * kMiB + 777, 5 * kMiB}) {
      uint64_t begin = 0, end = 0;
      src->DataAfter(off, &begin, &end);
      ASSERT_GE(begin, off);
      ASSERT_LE(begin, end);
      ASSERT_LE(end, disk.size());
      EXPECT_EQ(disk.substr(off, begin - off), std::string(begin - off, '\0')) << off;
    }
    uint64_t begin = 0, end = 0;
    src->DataAfter(2 * kMiB, &begin, &end);
    EXPECT_EQ(begin, c.holes ? 3 * kMiB : 2 * kMiB);
    src->DataAfter(0, &begin, &end);
    EXPECT_EQ(end, c.holes ? 2 * kMiB : disk.size());
  }
}

TEST(VmdkGrainHoles, TablesThatDoNotCheckOutTellNothing) {
  if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "no qemu-img";
  TempDir dir;
  WriteFileBytes(dir / "disk.raw", Disk());
  ASSERT_EQ(std::system(("cd '" + dir.path() +
                         "' && qemu-img convert -f raw -O vmdk disk.raw disk.vmdk >/dev/null")
                            .c_str()),
            0);
  const std::string image = test::ReadFileBytes(dir / "disk.vmdk");
  uint64_t gd = 0;
  for (int i = 7; i >= 0; --i) gd = (gd << 8) | static_cast<uint8_t>(image.at(56 + i));
  // Every grain table placed past the end of the file: no grain is known to be absent
  // but those of tables the directory marks as absent, and those are none here.
  std::string bad = image;
  for (size_t e = 0; e < 4; ++e)
    for (int i = 0; i < 4; ++i) bad[gd * 512 + e * 4 + i] = static_cast<char>(0x7F);
  WriteFileBytes(dir / "bad.vmdk", bad);
  auto src = OpenVmdk(dir / "bad.vmdk");
  if (!src) GTEST_SKIP() << "the library refuses the damaged directory";
  uint64_t begin = 0, end = 0;
  src->DataAfter(2 * kMiB, &begin, &end);
  EXPECT_EQ(begin, 2 * kMiB);
}

}  // namespace
}  // namespace tvo
