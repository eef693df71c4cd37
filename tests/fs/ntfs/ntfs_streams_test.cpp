// A real volume written through ntfs-3g with named data streams and hard links, then
// deleted (tests/data/make-ntfs-streams-image.sh): every stream is listed beside its
// file as "file:stream", every file under the folder of the name its record kept, as
// `fls -rd` lists them, and each comes back byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "fs/ntfs/ntfs_engine.h"
#include "fs/ntfs/ntfs_entry.h"
#include "tests/fs/ntfs/scanned_image.h"
#include "tests/support/images.h"

namespace tvo {
namespace {

using test::Content;

struct Find {
  const char* path;
  int kind;
  std::string data;    // of a file
  bool holes = false;  // written with holes: it takes less room than its size
};

const std::vector<Find>& Finds() {
  static const std::vector<Find> finds = {
      {"comp", 3, ""},
      {"comp/packed.txt", 2, Content(6, 70000)},
      {"comp/packed.txt:side", 2, Content(7, 90000)},
      {"gone", 4, ""},
      {"gone/inner.txt", 2, Content(8, 400)},
      {"gone/inner.txt:note", 2, Content(9, 6000)},
      {"Links", 3, ""},
      {"Links/second name.dat", 2, Content(10, 10000)},
      {"L2", 4, ""},
      {"L2/other.bin", 2, Content(11, 5000)},
      {"report.docx", 2, Content(1, 20000)},
      {"report.docx:Zone.Identifier", 2, "[ZoneTransfer]\r\nZoneId=3\r\n"},
      {"host0.txt", 2, Content(2, 300)},
      {"host0.txt:数据流", 2, Content(3, 30000)},
      {"sparse.dat", 2, Content(4, 100)},
      {"sparse.dat:holes", 2, std::string(200000, '\0') + Content(5, 5000), true},
      {"first.txt", 2, Content(12, 200)},
  };
  return finds;
}

class NtfsStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.Open(test::ImagePath("ntfs-streams.img"))); }

  // The paths of the finds; only the deleted ones with deletedOnly (what fls -rd
  // shows: not the live folders that hold them).
  std::set<std::string> Listed(bool deletedOnly = false) const {
    std::set<std::string> out;
    for (const auto& [path, e] : s_.ByPath())
      if (e.role == EntryRole::kFound && !(deletedOnly && e.kind == kKindFolder)) out.insert(path);
    return out;
  }

  test::ScannedImage s_;
};

TEST_F(NtfsStreamsTest, ListedAsFlsListsThem) {
  std::set<std::string> expected;
  for (const Find& f : Finds()) expected.insert(f.path);
  EXPECT_EQ(Listed(), expected);
  for (const Find& f : Finds()) {
    SCOPED_TRACE(f.path);
    const FoundEntry& e = s_.At(f.path);
    EXPECT_EQ(e.kind, f.kind);
    if (f.kind == 2) EXPECT_EQ(e.fileSize, f.data.size());
    // A stream is its file's record, under its own number.
    const std::string path = f.path;
    if (const size_t colon = path.find(':'); colon != std::string::npos) {
      EXPECT_EQ(ntfs::NtfsDataOf(e).recordNumber,
                ntfs::NtfsDataOf(s_.At(path.substr(0, colon))).recordNumber);
      EXPECT_NE(ntfs::NtfsDataOf(e).stream, 0);
    }
  }
  EXPECT_EQ(s_.At("sparse.dat:holes").dataFlags, 4);
  EXPECT_EQ(s_.At("comp/packed.txt:side").dataFlags, 1);
  EXPECT_EQ(NtfsFileSystem().RecoveredName(s_.At("host0.txt:数据流")), "host0.txt_数据流");

  // The same paths as fls, where it is there to ask.
  if (!test::HaveTool("fls")) GTEST_SKIP() << "fls is not installed";
  const test::CliResult fls =
      test::RunProgram({"fls", "-rdp", test::ImagePath("ntfs-streams.img")});
  ASSERT_EQ(fls.exitCode, 0) << fls.err;
  std::set<std::string> theirs;
  std::istringstream in(fls.out);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(tab + 1, 13, "$OrphanFiles/") == 0) continue;
    theirs.insert(line.substr(tab + 1));
  }
  EXPECT_EQ(Listed(true), theirs);
}

TEST_F(NtfsStreamsTest, RecoveredByteForByte) {
  for (const Find& f : Finds()) {
    if (f.kind != 2) continue;
    SCOPED_TRACE(f.path);
    std::string data;
    uint64_t written = 0;
    EXPECT_EQ(s_.Recover(f.path, &data, &written), 1);
    EXPECT_TRUE(data == f.data) << data.size() << " bytes";
    if (f.holes) EXPECT_LT(written, f.data.size());
  }
}

}  // namespace
}  // namespace tvo
