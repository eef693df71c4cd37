// Containers below the drive registry: telling the kind by content, the pieces of a
// split raw image and the source that reads them as one, and the target check that
// counts every file of a container as the scanned source.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/result_texts.h"
#include "io/containers/image_containers.h"
#include "os/drives.h"
#include "os/output_files.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::TempDir;
using test::WriteFileBytes;

TEST(SplitRawPieces, FindsTheWholeSetFromAnyPiece) {
  struct Case {
    std::vector<std::string> files;
    std::string opened;
    std::vector<std::string> want;  // empty: not a split image
  };
  const std::vector<Case> cases = {
      {{"a.img.aa", "a.img.ab", "a.img.ac"}, "a.img.ab", {"a.img.aa", "a.img.ab", "a.img.ac"}},
      {{"d.001", "d.002"}, "d.001", {"d.001", "d.002"}},
      {{"z.000", "z.001", "z.002"}, "z.002", {"z.000", "z.001", "z.002"}},
      {{"x.001"}, "x.001", {}},                                    // one piece is a raw image
      {{"y.001", "y.002", "y.004"}, "y.001", {"y.001", "y.002"}},  // the set ends at a gap
      {{"y.001", "y.002", "y.004"}, "y.004", {}},                  // past the gap: no part of it
      {{"b.ab", "b.ac"}, "b.ab", {}},                              // no first piece
      {{"c.img", "c.aa"}, "c.img", {}},
      {{"f.00", "f.01"}, "f.01", {"f.00", "f.01"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) WriteFileBytes(dir / f, "x");
    std::vector<std::string> want;
    for (const std::string& f : c.want) want.push_back(dir / f);
    EXPECT_EQ(SplitRawPieces(dir / c.opened), want) << c.opened;
  }
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return s;
}

TEST(ConcatenatedSource, ReadsAcrossPiecesAndFailsPastThemOrWhenOneShrinks) {
  TempDir dir;
  // Pieces of uneven sizes, one empty, more than are kept open at once.
  std::vector<std::string> paths;
  std::string all;
  for (unsigned i = 0; i < 40; ++i) {
    const std::string bytes = Pattern(i == 3 ? 0 : 300 + 97 * i, i);
    paths.push_back(dir / ("p." + std::to_string(100 + i)));
    WriteFileBytes(paths.back(), bytes);
    all += bytes;
  }
  ImageError error;
  auto src = OpenConcatenatedSource(paths, &error);
  ASSERT_TRUE(src) << ImageErrorText(error);
  EXPECT_EQ(src->Size(), all.size());
  EXPECT_EQ(src->SectorSize(), 512u);
  std::string got(all.size(), '\0');
  ASSERT_TRUE(src->ReadAt(0, got.data(), got.size()));
  EXPECT_TRUE(got == all);
  // Backwards, in odd steps that cross the ends of pieces.
  for (uint64_t off = all.size(); off > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(off, 777));
    off -= n;
    std::string part(n, '\0');
    ASSERT_TRUE(src->ReadAt(off, part.data(), n)) << off;
    ASSERT_TRUE(part == all.substr(off, n)) << off;
  }
  char byte = 0;
  EXPECT_TRUE(src->ReadAt(all.size(), &byte, 0));
  EXPECT_FALSE(src->ReadAt(all.size(), &byte, 1));
  EXPECT_FALSE(src->ReadAt(all.size() - 1, got.data(), 2));
  EXPECT_FALSE(src->ReadAt(UINT64_MAX, &byte, 1));

  // A piece that became shorter after the opening is a read error there, not zeros.
  ASSERT_EQ(truncate(paths[20].c_str(), 10), 0);
  uint64_t start = 0;
  for (size_t i = 0; i < 20; ++i) start += test::ReadFileBytes(paths[i]).size();
  EXPECT_TRUE(src->ReadAt(start, got.data(), 10));
  EXPECT_FALSE(src->ReadAt(start, got.data(), 11));

  paths.push_back(dir / "missing.999");
  EXPECT_FALSE(OpenConcatenatedSource(paths, &error));
  EXPECT_EQ(error.problem, ImageProblem::kMissingFile);
  EXPECT_EQ(error.file, dir / "missing.999");
}

TEST(DetectImageKind, ByContentNotByName) {
  struct Case {
    std::string name;
    std::string head;
    int footer;  // a fixed VHD's footer in the last sector: 1 of this file's disk, 2 of a larger one
    ImageKind want;
    bool ok;
  };
  const std::string zeros(4096, '\0');
  const std::vector<Case> cases = {
      {"disk.img", std::string("EVF\x09\x0d\x0a\xff\x00", 8), 0, ImageKind::kEwf, true},
      {"disk.E01", "not an evidence file", 0, ImageKind::kRaw, true},
      {"disk.img", "vhdxfile", 0, ImageKind::kVhd, true},
      {"disk.img", "conectix", 0, ImageKind::kVhd, true},
      {"disk.img", "", 1, ImageKind::kVhd, true},
      // The last piece of a split fixed VHD ends in the footer of the whole disk.
      {"disk.vhd.ac", "", 2, ImageKind::kRaw, true},
      {"disk.vhd", "", 0, ImageKind::kRaw, true},
      {"disk.bin", "KDMV", 0, ImageKind::kVmdk, true},
      {"disk.txt", "# Disk DescriptorFile\n", 0, ImageKind::kVmdk, true},
      {"disk.raw", "QFI\xfb", 0, ImageKind::kQcow, true},
      {"disk.qcow2", "QFI", 0, ImageKind::kRaw, true},
      {"disk.L01", std::string("LVF\x09\x0d\x0a\xff\x00", 8), 0, ImageKind::kEwf, false},
      {"disk.Ex01", std::string("EVF2\x0d\x0a\x81\x00", 8), 0, ImageKind::kEwf, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string bytes = c.head + zeros;
    if (c.footer) {
      std::string footer(512, '\0');
      footer.replace(0, 8, "conectix");
      const uint64_t disk = bytes.size() - 512 + (c.footer == 2 ? 8 << 20 : 0);
      for (int i = 0; i < 8; ++i) footer[48 + i] = static_cast<char>(disk >> (56 - 8 * i));
      footer[63] = 2;  // fixed
      bytes.replace(bytes.size() - 512, 512, footer);
    }
    WriteFileBytes(dir / c.name, bytes);
    ImageKind kind = ImageKind::kRaw;
    ImageError error;
    EXPECT_EQ(DetectImageKind(dir / c.name, &kind, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(kind, c.want) << c.name << " " << ImageKindName(kind);
    } else {
      EXPECT_EQ(error.problem, ImageProblem::kUnsupported) << c.name;
    }
  }
  // The pieces of a split image: any piece names the set; a single one is raw.
  TempDir dir;
  WriteFileBytes(dir / "s.001", zeros);
  ImageKind kind;
  ImageError error;
  ASSERT_TRUE(DetectImageKind(dir / "s.001", &kind, &error));
  EXPECT_EQ(kind, ImageKind::kRaw);
  WriteFileBytes(dir / "s.002", zeros);
  ASSERT_TRUE(DetectImageKind(dir / "s.002", &kind, &error));
  EXPECT_EQ(kind, ImageKind::kSplitRaw);
  // A later piece is a piece of the disk whatever its own first bytes are (a file
  // inside the disk may start where it was cut), even a kind not read here.
  for (const std::string& head : {std::string("QFI\xfb"), std::string("EVF2\x0d\x0a\x81\x00", 8)}) {
    WriteFileBytes(dir / "s.003", head + zeros);
    ASSERT_TRUE(DetectImageKind(dir / "s.003", &kind, &error)) << head;
    EXPECT_EQ(kind, ImageKind::kSplitRaw) << head;
  }
}

// A split set is checked as it is opened: a missing piece or one of another size than
// split makes is named; a set as split cuts it opens whole.
TEST(OpenImageSource, ChecksTheSetOfPieces) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, size_t>> files;
    std::string opened;
    std::string message;  // "" when it opens, else after "<dir>/"
  };
  const Case cases[] = {
      {"whole", {{"d.001", 4096}, {"d.002", 4096}, {"d.003", 100}}, "d.002", ""},
      {"last as large", {{"d.001", 4096}, {"d.002", 4096}}, "d.001", ""},
      {"middle cut short",
       {{"d.001", 4096}, {"d.002", 1000}, {"d.003", 4096}, {"d.004", 10}},
       "d.001",
       "d.002: damaged or cut short: 1000 bytes, where each piece but the last has 4096"},
      {"first cut short",
       {{"d.aa", 3000}, {"d.ab", 4096}, {"d.ac", 4096}, {"d.ad", 4096}},
       "d.ac",
       "d.aa: damaged or cut short: 3000 bytes, where each piece but the last has 4096"},
      {"last too large",
       {{"d.001", 4096}, {"d.002", 4096}, {"d.003", 5000}},
       "d.003",
       "d.003: damaged or cut short: 5000 bytes, where each piece but the last has 4096"},
      {"a piece missing",
       {{"d.001", 4096}, {"d.002", 4096}, {"d.004", 4096}},
       "d.001",
       "d.003: missing (a piece of d.001)"},
      {"past the missing piece",
       {{"d.001", 4096}, {"d.002", 4096}, {"d.004", 4096}},
       "d.004",
       "d.003: missing (a piece of the split image)"},
      {"the second missing",
       {{"d.000", 4096}, {"d.002", 4096}},
       "d.000",
       "d.001: missing (a piece of the split image)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [f, n] : c.files) WriteFileBytes(dir / f, Pattern(n, 3));
    ImageKind kind = ImageKind::kRaw;
    ImageError error;
    ASSERT_TRUE(DetectImageKind(dir / c.opened, &kind, &error));
    EXPECT_EQ(kind, ImageKind::kSplitRaw);
    std::vector<std::string> files;
    auto src = OpenImageSource(dir / c.opened, kind, &files, &error);
    if (c.message.empty()) {
      ASSERT_TRUE(src) << ImageErrorText(error, texts::Language::kEnglish);
      EXPECT_EQ(files.size(), c.files.size());
    } else {
      EXPECT_FALSE(src);
      EXPECT_EQ(ImageErrorText(error, texts::Language::kEnglish), dir / c.message);
    }
  }
}

// A hostile container never crashes the opening: it is refused with its file named.
TEST(OpenImageSource, RefusesBrokenContainersByName) {
  const std::string junk = Pattern(1 << 16, 9);
  for (auto [name, head, kind] : std::vector<std::tuple<std::string, std::string, ImageKind>>{
           {"a.E01", std::string("EVF\x09\x0d\x0a\xff\x00\x01\x01\x00\x00", 13), ImageKind::kEwf},
           {"a.vhdx", "vhdxfile", ImageKind::kVhd},
           {"a.vhd", "conectix", ImageKind::kVhd},
           {"a.vmdk", "KDMV\x01\x00\x00\x00", ImageKind::kVmdk},
           {"b.vmdk", "# Disk DescriptorFile\nRW 100 SPARSE \"../../etc/passwd\"\n",
            ImageKind::kVmdk},
           {"a.qcow2", std::string("QFI\xfb\x00\x00\x00\x03", 8), ImageKind::kQcow},
       }) {
    TempDir dir;
    WriteFileBytes(dir / name, head + junk);
    std::vector<std::string> files;
    ImageError error;
    EXPECT_FALSE(OpenImageSource(dir / name, kind, &files, &error)) << name;
    EXPECT_NE(error.problem, ImageProblem::kNone) << name;
    EXPECT_EQ(ImageErrorText(error).rfind(dir.path(), 0), 0u) << ImageErrorText(error);
  }
}

// A target folder inside a file system mounted from the flat extent of a VMDK lies
// on the scanned source as much as one mounted from the descriptor would.
TEST(ContainerTarget, EveryFileOfTheContainerIsTheSource) {
  if (std::system("command -v qemu-img >/dev/null && command -v ntfs-3g >/dev/null") != 0)
    GTEST_SKIP() << "qemu-img or ntfs-3g is not installed";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  TempDir dir;
  const std::string raw = test::ImagePath("ntfs.img");
  ASSERT_EQ(std::system(("qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat '" + raw +
                         "' '" + dir / "disk.vmdk" + "' >/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
  if (std::system(
          ("ntfs-3g '" + dir / "disk-flat.vmdk" + "' '" + dir / "mnt" + "' 2>/dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "ntfs-3g cannot mount here";
  DriveRegistry drives;
  int err = 0;
  std::vector<char> letters = drives.RegisterImage(dir / "disk.vmdk", &err);
  ASSERT_EQ(letters.size(), 1u) << err;
  std::optional<DriveRecord> d = drives.FindDrive(letters[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->imageFiles, (std::vector<std::string>{dir / "disk.vmdk", dir / "disk-flat.vmdk"}));
  EXPECT_TRUE(TargetOnScannedDrive(drives, dir / "mnt", letters[0]));
  EXPECT_TRUE(TargetOnScannedDrive(drives, dir / "mnt/not/yet/made", letters[0]));
  EXPECT_FALSE(
      TargetOnScannedDrive(drives, dir.path(), letters[0]));  // the folder the files lie in
  // Another image is another source.
  std::vector<char> other = drives.RegisterImage(test::ImagePath("fat16.img"), &err);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_FALSE(TargetOnScannedDrive(drives, dir / "mnt", other[0]));
  EXPECT_EQ(umount2((dir / "mnt").c_str(), MNT_DETACH), 0);
}

}  // namespace
}  // namespace tvo

namespace tvo {
namespace {

// Writes raw to disk.raw in dir, makes an image of it there with the shell command make
// and opens the file named opened by the kind it is told to be; the whole disk reads back.
void MakeAndOpenImage(const TempDir& dir, const std::string& raw, const char* make,
                      const char* opened, std::unique_ptr<SectorSource>* src) {
  WriteFileBytes(dir / "disk.raw", raw);
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && { " + make + "; } >/dev/null 2>&1").c_str()),
            0);
  ImageKind kind;
  ImageError error;
  ASSERT_TRUE(DetectImageKind(dir / opened, &kind, &error));
  *src = OpenImageSource(dir / opened, kind, nullptr, &error);
  ASSERT_TRUE(*src) << ImageErrorText(error);
  ASSERT_EQ((*src)->Size(), raw.size());
}

// A chunk of a container that cannot be read is a failed read there, and only there.
TEST(ContainerReads, ADamagedChunkIsAReadErrorOfItsOwn) {
  struct Case {
    const char* name;
    const char* tool;
    const char* make;  // turns disk.raw into the container, and damages it
    const char* opened;
  };
  const Case cases[] = {
      // A byte of chunk 7's data changed: its checksum fails.
      {"e01", "ewfacquire",
       "ewfacquire -u -q -c none -t disk disk.raw && "
       "o=$(grep -abo CHUNK00007 disk.E01 | head -1 | cut -d: -f1) && printf X | dd of=disk.E01 "
       "bs=1 seek=$((o + 3)) conv=notrunc",
       "disk.E01"},
      // The file cut off after its tables, at the end of a cluster: the clusters past
      // the end are gone. (libqcow reads a cluster cut in its middle as zeros.)
      {"qcow2", "qemu-img",
       "qemu-img convert -f raw -O qcow2 disk.raw disk.qcow2 && truncate -s 576K disk.qcow2",
       "disk.qcow2"},
  };
  constexpr size_t kChunk = 32768, kChunks = 32;
  std::string raw;
  for (size_t i = 0; i < kChunks; ++i) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "CHUNK%05zu", i);
    for (size_t k = 0; k < kChunk / 16; ++k) raw += std::string(mark) + "......";
  }
  for (const Case& c : cases)
    // Announced first, an E01's chunks are decoded ahead on other threads: the damaged one
    // must fail all the same.
    for (const bool announced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (announced ? " announced" : ""));
      if (!test::HaveTool(c.tool)) continue;
      TempDir dir;
      std::unique_ptr<SectorSource> src;
      ASSERT_NO_FATAL_FAILURE(MakeAndOpenImage(dir, raw, c.make, c.opened, &src));
      if (announced) {
        src->WillRead(0, src->Size());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let them finish
      }
      size_t failed = 0;
      for (size_t i = 0; i < kChunks; ++i) {
        std::string chunk(kChunk, '\0');
        if (!src->ReadAt(i * kChunk, chunk.data(), kChunk)) {
          ++failed;
          continue;
        }
        EXPECT_TRUE(chunk == raw.substr(i * kChunk, kChunk)) << "chunk " << i;
      }
      EXPECT_GT(failed, 0u);
      EXPECT_LT(failed, kChunks);
      // Reading the good chunks again still works after a failure.
      std::string first(kChunk, '\0');
      EXPECT_TRUE(src->ReadAt(0, first.data(), kChunk));
    }
}

// The holes of sparse pieces are holes of the disk: the second scan passes over them
// as over those of a sparse raw image. A piece that became shorter is no hole.
TEST(ConcatenatedSource, TellsTheHolesOfItsPieces) {
  TempDir dir;
  constexpr uint64_t kPiece = 1 << 20, kData = 65536;
  const std::string data = Pattern(kData, 5);
  auto sparse = [&](const std::string& path, uint64_t dataAt) {
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(kPiece) + " '" + path + "'").c_str()),
              0);
    if (dataAt == UINT64_MAX) return;
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, static_cast<long>(dataAt), SEEK_SET);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  };
  const std::vector<std::string> paths = {dir / "d.001", dir / "d.002", dir / "d.003"};
  sparse(paths[0], 0);
  sparse(paths[1], UINT64_MAX);  // nothing but a hole
  sparse(paths[2], 8 * kData);
  {
    // A file system that keeps no holes says that everything may be data.
    const int fd = ::open(paths[1].c_str(), O_RDONLY);
    const bool holes = fd >= 0 && ::lseek(fd, 0, SEEK_DATA) < 0;
    if (fd >= 0) ::close(fd);
    if (!holes) GTEST_SKIP() << "the scratch file system keeps no holes";
  }
  ImageError error;
  auto src = OpenConcatenatedSource(paths, &error);
  ASSERT_TRUE(src) << ImageErrorText(error);
  struct Case {
    uint64_t off, begin, end;
  };
  const uint64_t third = 2 * kPiece + 8 * kData;
  const Case cases[] = {
      {0, 0, kData},
      {100, 100, kData},
      {kData, third, third + kData},  // over a hole, a whole piece of hole, a hole
      {kPiece + 5, third, third + kData},
      {third + kData, 3 * kPiece, 3 * kPiece},  // only holes follow
  };
  for (const Case& c : cases) {
    uint64_t begin = 0, end = 0;
    src->DataAfter(c.off, &begin, &end);
    EXPECT_EQ(begin, c.begin) << c.off;
    EXPECT_EQ(end, c.end) << c.off;
  }
  ASSERT_EQ(truncate(paths[1].c_str(), 100), 0);
  uint64_t begin = 0, end = 0;
  src->DataAfter(kData, &begin, &end);
  EXPECT_EQ(begin, kPiece);
}

uint32_t BigEndian32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

// A dynamic VHD's blocks are read from the file by its table: a sector whose bitmap
// bit is clear reads as zeros (as libvhdi reads it), a block whose bitmap lies past the
// end of the file is a read error there and only there, and reads that cross blocks
// or start inside a sector come out as the raw disk's.
TEST(ContainerReads, DynamicVhdBlocksFollowTheirTableAndBitmaps) {
  if (!test::HaveTool("qemu-img")) GTEST_SKIP() << "qemu-img is missing";
  constexpr size_t kBlock = 2 * 1024 * 1024;
  const std::string raw = test::SeededBytes(15, 4 * kBlock);
  TempDir dir;
  WriteFileBytes(dir / "disk.raw", raw);
  ASSERT_EQ(std::system(("cd '" + dir.path() +
                         "' && qemu-img convert -f raw -O vpc -o force_size=on disk.raw disk.vhd"
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string vhd = test::ReadFileBytes(dir / "disk.vhd");
  ASSERT_GT(vhd.size(), 4 * kBlock);
  const std::string footer = vhd.substr(vhd.size() - 512);
  ASSERT_EQ(footer.substr(0, 8), "conectix");
  const size_t header = BigEndian32(footer, 20);  // the low half of the header's offset
  const size_t table = BigEndian32(vhd, header + 20);
  auto bitmapAt = [&](size_t block) { return size_t{BigEndian32(vhd, table + 4 * block)} * 512; };
  vhd[bitmapAt(0)] = 0x0F;                                   // sectors 0-3 of block 0 not stored
  vhd[bitmapAt(1) + 100] = '\x7F';                           // sector 800 of block 1 not stored
  for (int i = 0; i < 4; ++i) vhd[table + 12 + i] = '\x70';  // block 3's bitmap far past the end
  WriteFileBytes(dir / "disk.vhd", vhd);

  std::string want = raw;
  std::fill_n(want.begin(), 4 * 512, '\0');
  std::fill_n(want.begin() + kBlock + 800 * 512, 512, '\0');
  ImageKind kind;
  ImageError error;
  ASSERT_TRUE(DetectImageKind(dir / "disk.vhd", &kind, &error));
  std::unique_ptr<SectorSource> src = OpenImageSource(dir / "disk.vhd", kind, nullptr, &error);
  ASSERT_TRUE(src) << ImageErrorText(error);
  const std::pair<size_t, size_t> reads[] = {
      {0, 3 * kBlock},                // blocks 0-2 in one read
      {100, 5000},                    // inside sectors, across the stored and unstored ones
      {kBlock - 700, 1400},           // across blocks 0 and 1
      {kBlock + 800 * 512 - 1, 514},  // the unstored sector of block 1 and a byte either side
      {3 * kBlock - 512, 512},
  };
  for (const auto& [off, len] : reads) {
    std::string got(len, 'x');
    ASSERT_TRUE(src->ReadAt(off, got.data(), len)) << off;
    EXPECT_TRUE(got == want.substr(off, len)) << off;
  }
  std::string sector(512, '\0');
  EXPECT_FALSE(src->ReadAt(3 * kBlock, sector.data(), sector.size()));
  EXPECT_FALSE(src->ReadAt(3 * kBlock - 512, sector.data(), 1024));
  EXPECT_TRUE(src->ReadAt(kBlock, sector.data(), sector.size()));
  EXPECT_TRUE(sector == want.substr(kBlock, 512));
}

// The holes a container reports are exactly the stretches it holds no data for (a
// dynamic VHD's absent blocks, an E01's chunks of zeros), they read as zeros, and a
// partition's window reports them in its own offsets.
TEST(ContainerHoles, ReportedWhereTheContainerHoldsNoData) {
  constexpr uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    const char* tool;
    const char* make;
    const char* opened;
    std::vector<std::pair<uint64_t, uint64_t>> holes;
    uint64_t windowBegin;  // where data starts in the window from 1 MiB on
  };
  // Data in [0, 1 MiB) and [5 MiB, 5 MiB + 64 KiB) of 8 MiB; zeros elsewhere.
  const Case cases[] = {
      // 2 MiB blocks: those at 2 and 6 MiB hold nothing; a stored block's zeros are data.
      {"vhd_dynamic",
       "qemu-img",
       "qemu-img convert -f raw -O vpc -o force_size=on disk.raw disk.vhd",
       "disk.vhd",
       {{2 * kMiB, 4 * kMiB}, {6 * kMiB, 8 * kMiB}},
       0},
      // 32 KiB chunks: every compressed chunk of zeros.
      {"e01_compressed",
       "ewfacquire",
       "ewfacquire -u -q -c fast -t disk disk.raw",
       "disk.E01",
       {{1 * kMiB, 5 * kMiB}, {5 * kMiB + 64 * 1024, 8 * kMiB}},
       4 * kMiB},
      // In two segments, with a chunk of data at the end of the first one.
      {"e01_segments",
       "ewfacquire",
       "ewfacquire -u -q -c fast -S 1MiB -t disk disk.raw",
       "disk.E01",
       {{1 * kMiB, 5 * kMiB}, {5 * kMiB + 64 * 1024, 8 * kMiB}},
       4 * kMiB},
      // The entries of the first segment's table damaged (the library reads its copy):
      // its chunks are told apart as before, without the table.
      {"e01_table_damaged",
       "ewfacquire",
       "ewfacquire -u -q -c fast -S 1MiB -t disk disk.raw && "
       "o=$(grep -abo table disk.E01 | head -1 | cut -d: -f1) && "
       "printf '\\377' | dd of=disk.E01 bs=1 seek=$((o + 76 + 24 + 9)) conv=notrunc status=none",
       "disk.E01",
       {{1 * kMiB, 5 * kMiB}, {5 * kMiB + 64 * 1024, 8 * kMiB}},
       4 * kMiB},
      // Nothing is known of an uncompressed E01: its chunks of zeros are stored whole.
      {"e01_uncompressed",
       "ewfacquire",
       "ewfacquire -u -q -c none -t disk disk.raw",
       "disk.E01",
       {},
       0},
  };
  // The data does not compress, so that an E01 of it takes more than one 1 MiB segment.
  std::string raw(8 * kMiB, '\0');
  uint32_t x = 20261225;
  auto next = [&x] { return static_cast<char>((x = x * 1103515245u + 12345u) >> 24); };
  for (uint64_t i = 0; i < kMiB; ++i) raw[i] = next();
  for (uint64_t i = 5 * kMiB; i < 5 * kMiB + 64 * 1024; ++i) raw[i] = next();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!test::HaveTool(c.tool)) continue;
    TempDir dir;
    std::unique_ptr<SectorSource> src;
    ASSERT_NO_FATAL_FAILURE(MakeAndOpenImage(dir, raw, c.make, c.opened, &src));
    std::vector<std::pair<uint64_t, uint64_t>> holes;
    for (uint64_t off = 0, steps = 0; off < src->Size() && steps < 10000; ++steps) {
      uint64_t begin = 0, end = 0;
      src->DataAfter(off, &begin, &end);
      ASSERT_GE(begin, off);
      ASSERT_LE(end, src->Size());
      if (begin > off) {
        if (!holes.empty() && holes.back().second == off)
          holes.back().second = begin;
        else
          holes.push_back({off, begin});
      }
      if (begin >= src->Size()) break;
      ASSERT_GT(end, begin);
      off = end;
    }
    EXPECT_EQ(holes, c.holes);
    std::string all(raw.size(), 'x');
    ASSERT_TRUE(src->ReadAt(0, all.data(), all.size()));
    EXPECT_TRUE(all == raw);

    // The window [1 MiB, 7 MiB) of a partition, in its own offsets.
    auto window = MakeWindowSource(std::move(src), kMiB, 6 * kMiB);
    ASSERT_TRUE(window);
    uint64_t begin = 0, end = 0;
    window->DataAfter(0, &begin, &end);
    EXPECT_EQ(begin, c.windowBegin);
    EXPECT_LE(end, window->Size());
    window->DataAfter(window->Size() - 1, &begin, &end);
    EXPECT_LE(begin, window->Size());
    EXPECT_LE(end, window->Size());
  }
}

}  // namespace
}  // namespace tvo
