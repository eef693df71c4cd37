// End to end over a real volume made by mkntfs and filled through ntfs-3g
// (tests/data/make-ntfs-images.sh): every deleted file is listed under its folder
// and comes back byte for byte, or is flagged for the recovery frame to refuse.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_scan.h"
#include "platform/drives.h"
#include "scan/document.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

// The file contents the script writes.
std::string Content(int seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return s;
}

// The boot-sector fields the engine needs (the volume analysis does this in the program).
bool ReadBootSector(const std::string& path, VolumeInfo* v) {
  // Reads the whole image and keeps its first 512 bytes; a shorter file is turned down before any
  // field is used.
  const std::string boot = test::ReadFileBytes(path).substr(0, 512);
  if (boot.size() < 512) return false;
  auto u8 = [&](size_t o) { return static_cast<uint8_t>(boot[o]); };
  // Numbers are stored low byte first: bytes 00 02 give 0x0200, 512 bytes a sector.
  v->bytesPerSector = static_cast<uint16_t>(u8(11) | u8(12) << 8);
  v->sectorsPerCluster = u8(13);
  v->bytesPerCluster = v->bytesPerSector * v->sectorsPerCluster;
  uint64_t mft = 0, total = 0;
  // Runs from the highest byte down, so each step shifts the earlier ones up by eight bits.
  for (int i = 7; i >= 0; --i) mft = mft << 8 | u8(48 + i);
  for (int i = 7; i >= 0; --i) total = total << 8 | u8(40 + i);
  v->mftStartCluster = mft;
  v->ntfsTotalSectors = total;
  // This byte is signed. A positive value counts clusters; a negative one is a power of two: 0xF6
  // is -10, so 1 << 10 = 1024 bytes.
  const auto r = static_cast<int8_t>(u8(64));
  v->mftRecordSize = r > 0 ? r * v->bytesPerCluster : 1u << -r;
  v->fsName = "NTFS";
  return true;
}

class NtfsImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drives and the scan document are shared by the whole process, so both are emptied before and
    // after each test.
    ClearDrives();
    ResetScanDocument();
    path_ = test::ImagePath("ntfs-deleted.img");
    int err = 0;
    const auto letters = RegisterImage(path_, &err);
    ASSERT_EQ(letters.size(), 1u);
    ASSERT_TRUE(ReadBootSector(path_, &v_));
    v_.driveLetter = letters[0];
    CTvoDoc* doc = GetScanDocument();
    doc->m_hVolume = OpenDrive(letters[0], &err);
    ASSERT_TRUE(doc->m_hVolume);
    doc->m_strFileSystem = "NTFS";
    // Filler values that no real entry has: a field carried over from the blank entry without
    // being set would show up as 42 in kind or fileSize.
    FoundEntry& b = doc->m_blankEntry;
    b.kind = 42;
    b.fileSize = 42;
    b.startSector = 123456789;
    std::strcpy(b.sizeText, "xxxxxxxxxx");
    // Entry 0 stands for the drive. The path loops start at 1 and stop at parent 0, so its name is
    // in no path.
    FoundEntry root = b;
    SetEntryName(root, "drive");
    doc->Entries().Add(root);
    DeletedFilesFound = 0;
    ASSERT_EQ(ScanNtfsVolume(v_), 0);
    const FoundEntryTable& t = doc->Entries();
    // Builds each path from the leaf upwards: deep.txt, b/deep.txt, a/b/deep.txt,
    // tree/a/b/deep.txt. Entries with equal paths would replace one another in the map.
    for (int64_t i = 1; i < t.GetSize(); ++i) {
      std::string p = t[i].name;
      for (int64_t a = t.ParentIndex(i); a > 0; a = t.ParentIndex(a))
        p = std::string(t[a].name) + "/" + p;
      byPath_[p] = t[i];
    }
  }
  void TearDown() override {
    ClearDrives();
    ResetScanDocument();
  }

  // Recovers the entry at path; *data receives what was written.
  int Recover(const std::string& p, std::string* data) {
    // The result is -1 for a path not listed, otherwise the code Prepare stopped with, or else the
    // result of Copy. *data is written only in the last case.
    auto it = byPath_.find(p);
    if (it == byPath_.end()) return -1;
    NtfsRecovery r;
    const int prepared = r.Prepare(it->second, v_);
    if (prepared) return prepared;
    const std::string out = dir_ / "out";
    // One file name serves every call, so O_TRUNC is needed: a short file after a long one would
    // otherwise keep the long one's tail.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int result = r.Copy(fd);
    ::close(fd);
    *data = test::ReadFileBytes(out);
    return result;
  }

  std::string path_;
  VolumeInfo v_;
  std::map<std::string, FoundEntry> byPath_;
  test::TempDir dir_;
};

TEST_F(NtfsImageTest, DeletedFilesListedUnderTheirFolders) {
  // Files have kind 2; folders have 3 (keep, comp) or 4 (those of tree). depth is the number of
  // parts in the path, so tree/a/b/deep.txt has 4.
  struct Expect {
    const char* path;
    int kind;
    int depth;
  } cases[] = {
      {"small.txt", 2, 1},      {"medium.bin", 2, 1},     {"empty.txt", 2, 1},
      {"fragmented.bin", 2, 1}, {"sparse.bin", 2, 1},     {"keep", 3, 1},
      {"keep/gone.txt", 2, 2},  {"tree", 4, 1},           {"tree/a", 4, 2},
      {"tree/a/b", 4, 3},       {"tree/a/b/deep.txt", 2, 4}, {"tree/a/b/zero.dat", 2, 4},
      {"tree/a/x.bin", 2, 3},   {"tree/c.txt", 2, 2},     {"comp", 3, 1},
      {"comp/packed.txt", 2, 2}, {"filler/z1", 2, 2},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.path);
    auto it = byPath_.find(e.path);
    ASSERT_NE(it, byPath_.end());
    EXPECT_EQ(it->second.kind, e.kind);
    EXPECT_EQ(it->second.depth, e.depth);
    EXPECT_EQ(it->second.orphaned, 0);
  }
  // Live files are not listed, and folders without a deleted file are pruned.
  EXPECT_EQ(byPath_.count("live.txt"), 0u);
  EXPECT_EQ(byPath_.count("keep/stays.txt"), 0u);
  EXPECT_EQ(byPath_.count("filler/z0"), 0u);
  EXPECT_EQ(byPath_.count("$MFT"), 0u);
  // operator[] would add a blank entry for a missing path, and a check for 0 could then pass; the
  // loop above has already made sure these paths exist.
  EXPECT_EQ(byPath_["small.txt"].ntfsResident, 1);
  EXPECT_EQ(byPath_["medium.bin"].ntfsResident, 0);
  EXPECT_EQ(byPath_["medium.bin"].fileSize, 50000u);
  // The compressed file has flag 1 and the sparse one 4. Neither is among the files compared byte
  // for byte below.
  EXPECT_EQ(byPath_["comp/packed.txt"].ntfsDataFlags, 1);
  EXPECT_EQ(byPath_["sparse.bin"].ntfsDataFlags, 4);
  EXPECT_EQ(byPath_["fragmented.bin"].ntfsDataFlags, 0);
  EXPECT_EQ(NtfsScanStatus(), 0);
}

TEST_F(NtfsImageTest, RecoveredByteForByte) {
  struct Expect {
    const char* path;
    std::string data;
  } cases[] = {
      {"small.txt", Content(10, 300)},          {"medium.bin", Content(11, 50000)},
      {"empty.txt", ""},                         {"keep/gone.txt", Content(12, 700)},
      {"fragmented.bin", Content(13, 90000)},    {"tree/a/b/deep.txt", Content(20, 2000)},
      {"tree/a/x.bin", Content(21, 20000)},      {"tree/c.txt", Content(22, 100)},
      {"tree/a/b/zero.dat", ""},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.path);
    std::string data;
    // 1 is the result of a complete copy, for the empty files too, where nothing is written.
    EXPECT_EQ(Recover(e.path, &data), 1);
    EXPECT_EQ(data.size(), e.data.size());
    EXPECT_TRUE(data == e.data);
  }
}

TEST_F(NtfsImageTest, FolderRecordHasNoData) {
  std::string data;
  // A folder has no content to copy; the code is 3, not the -1 of a path that was never listed.
  EXPECT_EQ(Recover("tree/a", &data), 3);
}

}  // namespace
}  // namespace tvo
