// Formats whose writers are not at hand here (camera raws, OLE2, RAR), and edge
// cases of the others, from small byte-level builders.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "carve/content_time.h"
#include "tests/carve/carve_fixtures.h"

namespace tvo::carve {
namespace {

using test::Bytes;
using test::MeasureBytes;
using test::PutBe16;
using test::PutBe32;
using test::PutLe16;
using test::PutLe32;

void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

struct TiffSpec {
  bool big = false;
  uint16_t magic = 42;
  std::string make;
  bool dng = false;
  bool cr2 = false;
  size_t strip = 3000;
};

// A TIFF with one directory: Make, a strip, DateTime and, when asked, DNGVersion;
// the strip last, so the file ends with it.
Bytes BuildTiff(const TiffSpec& s) {
  Bytes b(16, 0);
  auto put16 = [&](size_t at, uint16_t v) { s.big ? PutBe16(b, at, v) : PutLe16(b, at, v); };
  auto put32 = [&](size_t at, uint32_t v) { s.big ? PutBe32(b, at, v) : PutLe32(b, at, v); };
  b[0] = b[1] = s.big ? 'M' : 'I';
  put16(2, s.magic);
  const uint32_t ifd = 16;
  put32(4, ifd);
  if (s.cr2) b[8] = 'C', b[9] = 'R', b[10] = 2;
  const std::string make = s.make + std::string(1, '\0');
  const std::string when = std::string("2020:10:11 12:13:14") + std::string(1, '\0');
  const uint16_t n = s.dng ? 6 : 5;
  const uint32_t dataAt = ifd + 2 + n * 12 + 4;
  const uint32_t makeAt = dataAt, whenAt = makeAt + static_cast<uint32_t>(make.size());
  const uint32_t stripAt = whenAt + static_cast<uint32_t>(when.size());
  b.resize(stripAt + s.strip, 0x33);
  put16(ifd, n);
  size_t e = ifd + 2;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(e, tag);
    put16(e + 2, type);
    put32(e + 4, count);
    if (type == 3 && count == 1)
      put16(e + 8, static_cast<uint16_t>(value));
    else
      put32(e + 8, value);
    e += 12;
  };
  entry(0x0100, 3, 1, 64);                                            // width
  entry(0x010F, 2, static_cast<uint32_t>(make.size()), makeAt);       // Make
  entry(0x0111, 4, 1, stripAt);                                       // StripOffsets
  entry(0x0117, 4, 1, static_cast<uint32_t>(s.strip));                // StripByteCounts
  entry(0x0132, 2, static_cast<uint32_t>(when.size()), whenAt);       // DateTime
  if (s.dng) entry(0xC612, 1, 4, s.big ? 0x01040000u : 0x00000401u);  // DNGVersion
  put32(e, 0);
  std::copy(make.begin(), make.end(), b.begin() + makeAt);
  std::copy(when.begin(), when.end(), b.begin() + whenAt);
  return b;
}

TEST(CameraRaws, ToldApartOnTheTiffStructure) {
  struct Case {
    const char* what;
    TiffSpec spec;
    Kind kind;
  };
  const Case cases[] = {
      {"plain tiff", {false, 42, "Some maker"}, Kind::kTiff},
      {"CR2", {false, 42, "Canon", false, true}, Kind::kCr2},
      {"NEF", {true, 42, "NIKON CORPORATION"}, Kind::kNef},
      {"ARW", {false, 42, "SONY"}, Kind::kArw},
      {"DNG", {false, 42, "Any", true}, Kind::kDng},
      {"DNG big-endian", {true, 42, "Any", true}, Kind::kDng},
      {"ORF", {false, 0x4F52, "OLYMPUS"}, Kind::kOrf},
      {"RW2", {false, 0x55, "Panasonic"}, Kind::kRw2},
  };
  for (const Case& c : cases) {
    Bytes file = BuildTiff(c.spec);
    const size_t size = file.size();
    const Bytes more = test::Noise(4000, 1);
    file.insert(file.end(), more.begin(), more.end());
    const Measurement m = MeasureBytes(file);
    ASSERT_TRUE(m.recognised) << c.what;
    EXPECT_EQ(m.kind, c.kind) << c.what;
    EXPECT_TRUE(m.valid) << c.what;
    EXPECT_EQ(m.length, size) << c.what;
    EXPECT_EQ(m.contentTime, CivilSeconds(2020, 10, 11, 12, 13, 14)) << c.what;
    // The strip runs past what is there: not valid.
    file.resize(size - 100);
    EXPECT_FALSE(MeasureBytes(file).valid) << c.what;
  }
}

// An OLE2 file of 512-byte sectors: FAT in sector 0, directory in sector 1, one
// 4096-byte stream named `stream` in sectors 2-9.
Bytes BuildOle2(const std::string& stream) {
  Bytes b(512 * 11, 0);
  const uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(std::begin(sig), std::end(sig), b.begin());
  PutLe16(b, 24, 0x3E);
  PutLe16(b, 26, 3);
  PutLe16(b, 28, 0xFFFE);
  PutLe16(b, 30, 9);
  PutLe16(b, 32, 6);
  PutLe32(b, 44, 1);           // FAT sectors
  PutLe32(b, 48, 1);           // first directory sector
  PutLe32(b, 56, 4096);        // mini stream cutoff
  PutLe32(b, 60, 0xFFFFFFFE);  // no mini FAT
  PutLe32(b, 68, 0xFFFFFFFE);  // no DIFAT sectors
  for (int i = 0; i < 109; ++i) PutLe32(b, 76 + i * 4, i == 0 ? 0 : 0xFFFFFFFF);
  auto sector = [](uint32_t n) { return (n + 1) * 512; };
  for (int i = 0; i < 128; ++i) PutLe32(b, sector(0) + i * 4, 0xFFFFFFFF);
  PutLe32(b, sector(0), 0xFFFFFFFD);      // the FAT sector itself
  PutLe32(b, sector(0) + 4, 0xFFFFFFFE);  // directory: one sector
  for (uint32_t s = 2; s < 10; ++s) PutLe32(b, sector(0) + s * 4, s == 9 ? 0xFFFFFFFE : s + 1);
  auto dirEntry = [&](int i, const std::string& name, uint8_t type, uint32_t start, uint32_t size) {
    const size_t at = sector(1) + i * 128;
    for (size_t k = 0; k < name.size(); ++k) PutLe16(b, at + k * 2, static_cast<uint8_t>(name[k]));
    PutLe16(b, at + 64, static_cast<uint16_t>((name.size() + 1) * 2));
    b[at + 66] = type;
    PutLe32(b, at + 68, 0xFFFFFFFF);
    PutLe32(b, at + 72, 0xFFFFFFFF);
    PutLe32(b, at + 76, i == 0 ? 1 : 0xFFFFFFFF);
    PutLe32(b, at + 116, start);
    PutLe32(b, at + 120, size);
  };
  dirEntry(0, "Root Entry", 5, 0xFFFFFFFE, 0);
  dirEntry(1, stream, 2, 2, 4096);
  for (size_t i = sector(2); i < sector(10); ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

TEST(Ole2, KindFromTheStreamNamesAndLengthFromTheFat) {
  const std::pair<const char*, Kind> cases[] = {{"WordDocument", Kind::kDoc},
                                                {"Workbook", Kind::kXls},
                                                {"PowerPoint Document", Kind::kPpt},
                                                {"__substg1.0_0037001F", Kind::kMsg},
                                                {"Contents", Kind::kOle}};
  for (const auto& [name, kind] : cases) {
    Bytes file = BuildOle2(name);
    // The last sector in use is 9: the file is 11 sectors with the header.
    const Measurement m = MeasureBytes(file);
    EXPECT_TRUE(m.valid) << name;
    EXPECT_EQ(m.kind, kind) << name;
    EXPECT_EQ(m.length, 11u * 512) << name;
    file.resize(9 * 512);
    EXPECT_FALSE(MeasureBytes(file).valid) << name;
  }
  // A directory that does not open with the root entry is no compound file.
  Bytes bad = BuildOle2("WordDocument");
  bad[2 * 512 + 66] = 2;
  EXPECT_FALSE(MeasureBytes(bad).valid);
}

uint16_t Crc16Of(const Bytes& b, size_t from, size_t to) {
  return static_cast<uint16_t>(crc32(0, b.data() + from, static_cast<uInt>(to - from)) & 0xFFFF);
}

Bytes BuildRar4(size_t dataSize) {
  Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  auto block = [&](uint8_t type, uint16_t flags, Bytes rest) {
    const size_t at = b.size();
    b.resize(at + 7);
    b[at + 2] = type;
    PutLe16(b, at + 3, flags);
    PutLe16(b, at + 5, static_cast<uint16_t>(7 + rest.size()));
    b.insert(b.end(), rest.begin(), rest.end());
    PutLe16(b, at, Crc16Of(b, at + 2, b.size()));
  };
  block(0x73, 0, Bytes(6, 0));
  Bytes file(25, 0);
  PutLe32(file, 0, static_cast<uint32_t>(dataSize));  // packed
  PutLe32(file, 4, static_cast<uint32_t>(dataSize));  // unpacked
  PutLe32(file, 13, (uint32_t{(2018 - 1980) << 9 | 3 << 5 | 4} << 16) | (5 << 11 | 6 << 5 | 7));
  file[17] = 29;
  file[18] = 0x30;
  PutLe16(file, 19, 5);
  Append(file, "a.txt");
  block(0x74, 0x8000, file);
  const Bytes data = test::Noise(dataSize, 2);
  b.insert(b.end(), data.begin(), data.end());
  block(0x7B, 0x4000, {});
  return b;
}

void Vint(Bytes& b, uint64_t v) {
  do {
    b.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
    v >>= 7;
  } while (v);
}

Bytes BuildRar5(size_t dataSize) {
  Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  auto block = [&](Bytes header) {
    Bytes sized;
    Vint(sized, header.size());
    sized.insert(sized.end(), header.begin(), header.end());
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, sized.data(), static_cast<uInt>(sized.size())));
    const size_t at = b.size();
    b.resize(at + 4);
    PutLe32(b, at, crc);
    b.insert(b.end(), sized.begin(), sized.end());
  };
  Bytes main;
  Vint(main, 1), Vint(main, 0), Vint(main, 0);
  block(main);
  Bytes file;
  Vint(file, 2), Vint(file, 2), Vint(file, dataSize);     // type, flags (data), data size
  Vint(file, 2), Vint(file, dataSize), Vint(file, 0x20);  // file flags (time), size, attributes
  file.resize(file.size() + 4);
  PutLe32(file, file.size() - 4, static_cast<uint32_t>(CivilSeconds(2022, 8, 9, 10, 11, 12)));
  Vint(file, 0), Vint(file, 0), Vint(file, 5);
  Append(file, "b.txt");
  block(file);
  const Bytes data = test::Noise(dataSize, 3);
  b.insert(b.end(), data.begin(), data.end());
  Bytes end;
  Vint(end, 5), Vint(end, 0), Vint(end, 0);
  block(end);
  return b;
}

TEST(Rar, BothVersionsToTheirEndBlock) {
  struct Case {
    Bytes rar;
    int64_t time;
    size_t endBlock;
  };
  const Case cases[] = {{BuildRar4(3000), CivilSeconds(2018, 3, 4, 5, 6, 14), 7},
                        {BuildRar5(3000), CivilSeconds(2022, 8, 9, 10, 11, 12), 8}};
  for (const auto& [rar, time, endBlock] : cases) {
    Bytes onDisk = rar;
    const Bytes more = test::Noise(2000, 4);
    onDisk.insert(onDisk.end(), more.begin(), more.end());
    const Measurement m = MeasureBytes(onDisk);
    EXPECT_EQ(m.kind, Kind::kRar);
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(m.length, rar.size());
    EXPECT_EQ(m.contentTime, time);
    // Cut before the end block, or a header damaged: not valid.
    Bytes cut(rar.begin(), rar.end() - 3);
    EXPECT_FALSE(MeasureBytes(cut).valid);
    Bytes bad = rar;
    bad[rar.size() - 3000 - endBlock - 1] ^= 1;  // the file header's last byte
    EXPECT_FALSE(MeasureBytes(bad).valid);
  }
}

TEST(IsoMedia, BoxSizesOfEveryForm) {
  // ftyp, then an mdat with a 64-bit size, then moov with mvhd.
  Bytes f(24, 0);
  PutBe32(f, 0, 24);
  std::copy_n("ftypisom", 8, f.begin() + 4);
  std::copy_n("isomiso2", 8, f.begin() + 16);
  Bytes mdat(16 + 1000, 0x44);
  PutBe32(mdat, 0, 1);
  std::copy_n("mdat", 4, mdat.begin() + 4);
  PutBe32(mdat, 8, 0);
  PutBe32(mdat, 12, 1016);
  Bytes moov(8 + 108, 0);
  PutBe32(moov, 0, 116);
  std::copy_n("moov", 4, moov.begin() + 4);
  PutBe32(moov, 8, 108);
  std::copy_n("mvhd", 4, moov.begin() + 12);
  PutBe32(moov, 20, static_cast<uint32_t>(CivilSeconds(2019, 4, 5, 6, 7, 8) + 2082844800));
  Bytes file = f;
  file.insert(file.end(), mdat.begin(), mdat.end());
  file.insert(file.end(), moov.begin(), moov.end());
  const size_t size = file.size();
  const Bytes more = test::Noise(3000, 6);
  file.insert(file.end(), more.begin(), more.end());
  Measurement m = MeasureBytes(file);
  EXPECT_EQ(m.kind, Kind::kMp4);
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.length, size);
  EXPECT_EQ(m.contentTime, CivilSeconds(2019, 4, 5, 6, 7, 8));
  // An mdat of size 0 runs to the end: its end cannot be told, so it is cut.
  Bytes open = f;
  Bytes tail(8 + 500, 0x55);
  PutBe32(tail, 0, 0);
  std::copy_n("mdat", 4, tail.begin() + 4);
  open.insert(open.end(), tail.begin(), tail.end());
  m = MeasureBytes(open);
  EXPECT_TRUE(m.cut);
  EXPECT_FALSE(m.valid);
  EXPECT_EQ(m.length, open.size());
}

// A camera JPEG with a second picture (a large preview) after its EOI, listed in
// an APP2 "MPF" segment: the file runs to the end of that picture.
TEST(Jpeg, MultiPictureFileRunsToItsLastPicture) {
  const Bytes first = test::Fixture("photo.jpg"), second = test::Fixture("restart.jpg");
  // APP2: "MPF\0", a little-endian TIFF header, one directory with the MP entry tag
  // (two 16-byte entries), the entries.
  Bytes app2 = {0xFF, 0xE2, 0, 0, 'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  const size_t tiff = 8;  // the TIFF header's place in app2
  Bytes ifd(2 + 12 + 4 + 32, 0);
  PutLe16(ifd, 0, 1);
  PutLe16(ifd, 2, 0xB002);
  PutLe16(ifd, 4, 7);
  PutLe32(ifd, 6, 32);
  PutLe32(ifd, 10, 8 + 18);  // the entries, right after the directory
  app2.insert(app2.end(), ifd.begin(), ifd.end());
  PutBe16(app2, 2, static_cast<uint16_t>(app2.size() - 2));
  Bytes file(first.begin(), first.begin() + 2);
  file.insert(file.end(), app2.begin(), app2.end());
  file.insert(file.end(), first.begin() + 2, first.end());
  const size_t secondAt = file.size();
  file.insert(file.end(), second.begin(), second.end());
  // The second entry: its size and its offset from the MPF TIFF header.
  const size_t entries = 2 + tiff + 8 + 18;
  PutLe32(file, entries + 4, static_cast<uint32_t>(secondAt));
  PutLe32(file, entries + 16 + 4, static_cast<uint32_t>(second.size()));
  PutLe32(file, entries + 16 + 8, static_cast<uint32_t>(secondAt - (2 + tiff)));
  Bytes onDisk = file;
  onDisk.resize(file.size() + 3000, 0);
  Measurement m = MeasureBytes(onDisk);
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.length, file.size());
  // The second picture cut short: the file is not whole.
  onDisk.resize(secondAt + 100);
  m = MeasureBytes(onDisk);
  EXPECT_FALSE(m.valid);
}

TEST(Sqlite, WithoutAValidPageCountItIsCut) {
  Bytes db = test::Fixture("data.sqlite");
  ASSERT_GT(db.size(), 100u);
  db[95] ^= 1;  // "version valid for" no longer matches the change counter
  const Measurement m = MeasureBytes(db);
  EXPECT_TRUE(m.recognised);
  EXPECT_TRUE(m.cut);
  EXPECT_FALSE(m.valid);
}

TEST(Zip, CentralDirectoryMustMatchTheEntries) {
  Bytes zip = test::Fixture("archive.zip");
  // The end record's entry count off by one.
  for (size_t i = zip.size() - 22; i > 0; --i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 5 && zip[i + 3] == 6) {
      zip[i + 10] += 1;
      break;
    }
  }
  EXPECT_FALSE(MeasureBytes(zip).valid);
}

}  // namespace
}  // namespace tvo::carve
