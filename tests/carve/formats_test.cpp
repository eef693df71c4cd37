// Each format over real files made by real tools: the head test takes the file's
// first sector, the length is the file's, the structure checks out, and cut or
// damaged copies are refused or marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carve/content_time.h"
#include "carve/kinds.h"
#include "tests/carve/carve_fixtures.h"

namespace tvo::carve {
namespace {

using test::Bytes;
using test::Fixture;
using test::MeasureBytes;

struct Case {
  const char* name;
  Kind kind;
  bool endTold = true;   // the structure says where the file ends (not MP3)
  bool checked = false;  // a checksum or a full decode catches a flipped byte
};

const Case kCases[] = {
    {"photo.jpg", Kind::kJpeg},
    {"progressive.jpg", Kind::kJpeg},
    {"restart.jpg", Kind::kJpeg},
    {"photo444.jpg", Kind::kJpeg},
    {"picture.png", Kind::kPng, true, true},
    {"big.png", Kind::kPng, true, true},
    {"anim.gif", Kind::kGif},
    {"picture.bmp", Kind::kBmp},
    {"picture.tif", Kind::kTiff},
    {"picture-mm.tif", Kind::kTiff},
    {"picture.heic", Kind::kHeic},
    {"picture.avif", Kind::kAvif},
    {"video.mp4", Kind::kMp4},
    {"video.mov", Kind::kMov},
    {"video.3gp", Kind::k3gp},
    {"sound.m4a", Kind::kM4a},
    {"video.avi", Kind::kAvi},
    {"sound.wav", Kind::kWav},
    {"sound.mp3", Kind::kMp3, false},
    {"bare.mp3", Kind::kMp3, false},
    {"sound.flac", Kind::kFlac, true, true},
    {"sound.ogg", Kind::kOgg, true, true},
    {"doc.pdf", Kind::kPdf},
    {"xrefstream.pdf", Kind::kPdf},
    {"linear.pdf", Kind::kPdf},
    {"update.pdf", Kind::kPdf},
    {"archive.zip", Kind::kZip, true, true},
    {"stream.zip", Kind::kZip, true, true},
    {"doc.docx", Kind::kDocx, true, true},
    {"sheet.xlsx", Kind::kXlsx, true, true},
    {"slides.pptx", Kind::kPptx, true, true},
    {"text.odt", Kind::kOdt, true, true},
    {"table.ods", Kind::kOds, true, true},
    {"show.odp", Kind::kOdp, true, true},
    {"book.epub", Kind::kEpub, true, true},
    {"app.apk", Kind::kApk, true, true},
    {"lib.jar", Kind::kJar, true, true},
    {"archive.7z", Kind::k7z},
    {"text.gz", Kind::kGzip, true, true},
    {"data.sqlite", Kind::kSqlite},
    {"notes.txt", Kind::kText, false},
};

class RealFiles : public ::testing::TestWithParam<Case> {};

TEST_P(RealFiles, StartLengthAndValidity) {
  const Case& c = GetParam();
  const Bytes file = Fixture(c.name);
  ASSERT_FALSE(file.empty());
  // What follows the file on the volume: other data.
  Bytes onDisk = file;
  const Bytes after = test::Noise(8192, 3);
  onDisk.insert(onDisk.end(), after.begin(), after.end());
  const Measurement m = MeasureBytes(onDisk);
  ASSERT_TRUE(m.recognised) << c.name;
  EXPECT_EQ(m.kind, c.kind) << c.name;
  EXPECT_TRUE(m.valid) << c.name;
  EXPECT_EQ(m.length, file.size()) << c.name;
  EXPECT_FALSE(m.cut) << c.name;
}

TEST_P(RealFiles, CutShortIsNotValid) {
  const Case& c = GetParam();
  const Bytes file = Fixture(c.name);
  ASSERT_GT(file.size(), 32u);
  // Without its last byte a file may still be whole (a PDF's last newline); it
  // must not take a byte that is not there.
  for (size_t cut : {file.size() * 2 / 3, file.size() - 1}) {
    Bytes shortCopy(file.begin(), file.begin() + static_cast<long>(cut));
    const Measurement m = MeasureBytes(shortCopy);
    if (c.endTold && cut < file.size() - 1)
      EXPECT_FALSE(m.valid && !m.cut) << c.name << " cut at " << cut;
    EXPECT_LE(m.length, cut) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The kinds with a checksum over the whole file or a decoder that checks it all.
class CheckedFiles : public ::testing::TestWithParam<Case> {};

std::vector<Case> CheckedCases() {
  std::vector<Case> v;
  for (const Case& c : kCases)
    if (c.checked) v.push_back(c);
  return v;
}

TEST_P(CheckedFiles, FlippedByteIsCaught) {
  const Case& c = GetParam();
  Bytes file = Fixture(c.name);
  ASSERT_GT(file.size(), 32u);
  // In the data, well past the headers.
  for (size_t at : {file.size() * 3 / 4, file.size() - 12}) {
    Bytes bad = file;
    bad[at] ^= 0x5A;
    const Measurement m = MeasureBytes(bad);
    EXPECT_FALSE(m.valid && m.length == file.size()) << c.name << " flipped at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckedFiles, ::testing::ValuesIn(CheckedCases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(ContentTimes, FromTheFilesOwnStructure) {
  struct TimeCase {
    const char* name;
    int64_t content, capture;
  };
  const TimeCase cases[] = {
      {"photo.jpg", CivilSeconds(2023, 7, 14, 9, 26, 53), CivilSeconds(2023, 7, 14, 9, 26, 53)},
      {"video.mp4", CivilSeconds(2022, 3, 4, 5, 6, 7), CivilSeconds(2022, 3, 4, 5, 6, 7)},
      {"video.mov", CivilSeconds(2021, 1, 2, 3, 4, 5), CivilSeconds(2021, 1, 2, 3, 4, 5)},
      // The newest entry: the second of two, 2 s after the first.
      {"stream.zip", CivilSeconds(2021, 2, 3, 4, 5, 8), kNoTime},
      {"doc.pdf", CivilSeconds(2018, 1, 2, 3, 4, 5), kNoTime},
      {"named.gz", CivilSeconds(2019, 9, 9, 10, 11, 12), kNoTime},
      // No time in the content: blank rather than made up.
      {"big.jpg", kNoTime, kNoTime},
      {"text.gz", kNoTime, kNoTime},
  };
  for (const TimeCase& c : cases) {
    const Measurement m = MeasureBytes(Fixture(c.name));
    EXPECT_EQ(m.contentTime, c.content) << c.name;
    EXPECT_EQ(m.captureTime, c.capture) << c.name;
  }
}

TEST(HeadTest, RulesOutOrdinaryClusters) {
  // Zeros, noise and the middle of real files start nothing.
  std::vector<Bytes> heads = {Bytes(512, 0), Bytes(512, 0xFF), test::Noise(512, 11)};
  for (const char* name : {"big.jpg", "video.mp4", "archive.zip", "sound.flac", "big.png"}) {
    const Bytes f = Fixture(name);
    heads.emplace_back(f.begin() + static_cast<long>(f.size() / 2),
                       f.begin() + static_cast<long>(f.size() / 2 + 512));
  }
  for (size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(test::FormatFor(heads[i]), nullptr) << i;
}

TEST(Text, EndsAtTheFirstByteThatIsNotText) {
  const Bytes notes = Fixture("notes.txt");
  Bytes onDisk = notes;
  onDisk.resize(notes.size() + 700, 0);  // the slack of its last cluster
  Measurement m = MeasureBytes(onDisk);
  EXPECT_EQ(m.kind, Kind::kText);
  EXPECT_EQ(m.length, notes.size());
  // A binary head is no text, nor is a head of one letter over and over.
  Bytes binary = notes;
  binary[100] = 0x01;
  EXPECT_EQ(test::FormatFor(binary), nullptr);
  EXPECT_EQ(test::FormatFor(Bytes(512, 'a')), nullptr);
}

TEST(Limits, AFileLongerThanItsBoundIsCutThere) {
  const Bytes file = Fixture("sound.mp3");
  const Measurement m = MeasureBytes(file, 2000);
  EXPECT_TRUE(m.recognised);
  EXPECT_LE(m.length, 2000u);
}

}  // namespace
}  // namespace tvo::carve
