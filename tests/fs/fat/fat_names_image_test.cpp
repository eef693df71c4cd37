// Names on a real volume written by mtools (tests/data/make-names-image.sh): long
// names whatever their first character, lower-case short names, a deleted folder
// tree; listed as The Sleuth Kit's fls reads them, and recovered under the same
// names.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fs/fat/fat_scan.h"
#include "os/codepage.h"
#include "tests/fs/fat/fat_fixture.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo::test {
namespace {

constexpr const char* kImage = "names-fat16.img";

// The path of every deleted file (kind 2) and folder (kind 4) that the scans found.
std::vector<std::string> DeletedPaths(ScanHarness& h) {
  // stack holds the path of the latest record at each level above the current one. With "docs" at
  // depth 1 and then "?odo.txt" at depth 2, the stack is cut to one element and the path becomes
  // "docs/?odo.txt".
  std::vector<std::string> out, stack;
  for (const FoundEntry& e : TableRecords(h)) {
    // The test is on the role, not the kind, since the second scan's framing record "xxx" has kind
    // 4 like a deleted folder. It must also come before the resize: the drive record has depth 0,
    // and depth - 1 would turn into a huge size.
    if (e.role != EntryRole::kFound) continue;
    stack.resize(e.depth - 1);
    const std::string path = stack.empty() ? e.name.str() : stack.back() + "/" + e.name.str();
    // Live folders are pushed too, though never returned: "docs" has kind 3 and is still the
    // parent of deleted files.
    stack.push_back(path);
    if (e.kind == 2 || e.kind == 4) out.push_back(path);
  }
  return out;
}

// A lost first character is '?' here and '_' in fls and in the files written.
std::string AsWritten(std::string path) {
  // Only a '?' that opens a path component is replaced, so one further inside a name would still
  // show up as a difference. Going byte by byte is fine in UTF-8, where '?' and '/' never occur
  // inside a longer character.
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '?' && (i == 0 || path[i - 1] == '/')) path[i] = '_';
  return path;
}

TEST(NamesImage, ListsTheNamesAsTheVolumeHoldsThem) {
  ScanHarness h;
  ASSERT_TRUE(h.codePages.SetOemCodePage(936));  // the volume was written under 850
  VolumeInfo v = RegisterImageVolume(h, kImage);
  ASSERT_NE(v.driveLetter, '?');
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  // The contents of a folder follow it one level deeper. Names that start with '?' are short names
  // without a matching long name: PHOTO.JPG with both case bits set loses its first byte and is
  // listed as "?hoto.jpg".
  EXPECT_EQ(TableSummary(h), (std::vector<std::string>{
                                 "0 3 drive",
                                 "1 3 docs",
                                 "2 2 报告.txt 766 good",
                                 "2 2 ?odo.txt 803 good",
                                 "2 2 .hidden notes 840 good",
                                 "1 4 照片集",
                                 "2 4 2024旅行",
                                 "3 2 海边.jpg 951 good",
                                 "3 2 ?unset.jpg 988 good",
                                 "2 4 .thumbs",
                                 "3 2 Été.png 1025 good",
                                 "2 2 ?ist.txt 914 good",
                                 "1 2 照片.jpg 174 good",
                                 "1 2 会议纪要 2025.docx 211 good",
                                 "1 2 .file.txt.swp 248 good",
                                 "1 2  space first.txt 285 good",
                                 "1 2 ..two dots.txt 322 good",
                                 "1 2 +notes.txt 359 good",
                                 "1 2 [draft] plan.txt 396 good",
                                 "1 2 =equals.txt 433 good",
                                 "1 2 Émile.txt 470 good",
                                 "1 2 Éléonore résumé.txt 507 good",
                                 "1 2 émile lower.txt 544 good",
                                 "1 2 ?hoto.jpg 581 good",
                                 "1 2 ?eadme 618 good",
                                 "1 2 ?MG0001.jpg 655 good",
                                 "1 2 ?otes.TXT 692 good",
                                 "1 2 Mixed Case Letter.txt 729 good",
                                 "1 2 Ωmega.txt 1025 good",  // written under 437
                                 "1 42 last D",
                             }));

  // Without long names: the short names with their first byte restored, decoded
  // in the code page that matched (É of 850, Ω of 437), not the configured one.
  PrepareFatScan(h, v);
  // The walk reads the option, so it takes effect although the scan is already prepared.
  h.options.longFileNames = 0;
  RunFatFirstScan(h);
  // Characters outside the volume's code page became '_' in the short names: 会议纪要 2025.docx gave
  // four of them, then "20~1", which fills the eight characters of the base. Where no long name
  // matches, the '?' stays as in the list above.
  EXPECT_EQ(DeletedPaths(h), (std::vector<std::string>{
                                 "docs/__.TXT",
                                 "docs/?odo.txt",
                                 "docs/HIDDEN~1",
                                 "___",
                                 "___/2024__",
                                 "___/2024__/__.JPG",
                                 "___/2024__/?unset.jpg",
                                 "___/THUMBS~1",
                                 "___/THUMBS~1/ÉTÉ.PNG",
                                 "___/?ist.txt",
                                 "__.JPG",
                                 "____20~1.DOC",
                                 "FILETX~1.SWP",
                                 "SPACEF~1.TXT",
                                 "TWODOT~1.TXT",
                                 "_NOTES~1.TXT",
                                 "_DRAFT~1.TXT",
                                 "_EQUAL~1.TXT",
                                 "ÉMILE.TXT",
                                 "ÉLÉONO~1.TXT",
                                 "ÉMILEL~1.TXT",
                                 "?hoto.jpg",
                                 "?eadme",
                                 "?MG0001.jpg",
                                 "?otes.TXT",
                                 "MIXEDC~1.TXT",
                                 "ΩMEGA.TXT",
                             }));
}

TEST(NamesImage, SameNamesAsFls) {
  ScanHarness h;
  const std::string image = ImagePath(kImage);
  // The options make fls descend into folders, list deleted entries only and print full paths.
  const CliResult fls = RunProgram({"fls", "-rdp", image});
  if (fls.exitCode != 0) GTEST_SKIP() << "fls (sleuthkit) is not installed";
  std::set<std::string> theirs;
  std::istringstream in(fls.out);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    // The mark of a deleted entry counts only in front of the tab, so a name containing " * " is
    // no match. Without the mark find returns npos, which is never below tab, and the line is
    // dropped. All that follows the tab is kept, including the leading space of " space
    // first.txt".
    if (tab != std::string::npos && line.find(" * ") < tab) theirs.insert(line.substr(tab + 1));
  }
  ASSERT_TRUE(h.codePages.SetOemCodePage(936));
  VolumeInfo v = RegisterImageVolume(h, kImage);
  PrepareFatScan(h, v);
  RunFatFirstScan(h);
  // The second scan runs as well, so any deleted path it added beyond those of fls would fail the
  // comparison.
  RunFatSecondScan(h);
  std::set<std::string> ours;
  for (const std::string& p : DeletedPaths(h)) ours.insert(AsWritten(p));
  // Sets are compared because the two programs need not list in the same order; a path listed
  // twice goes unnoticed here.
  EXPECT_EQ(ours, theirs);
}

TEST(NamesImage, RecoveryWritesTheListedNames) {
  TempDir out;
  const CliResult r =
      RunCli({"recover", ImagePath(kImage), "--to", out.path(), "--all", "--keep-paths"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t files = 0;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // index, path as listed, result, file written
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // getline gives no field after a trailing tab, so a line with an empty last column has three
    // fields and stops the test before f[3] is read.
    ASSERT_EQ(f.size(), 4u) << line;
    EXPECT_EQ(f[2], "1") << line;
    EXPECT_EQ(f[3], out / AsWritten(f[1])) << line;
    // Every deleted file on this image has a size above zero, so an empty result means that its
    // data was not written.
    EXPECT_FALSE(ReadFileBytes(f[3]).empty()) << line;
    ++files;
  }
  // The first test lists 27 deleted entries; without the folders 照片集, 2024旅行 and .thumbs, 24 files
  // remain. The count also catches an empty output, for which the loop would check nothing.
  EXPECT_EQ(files, 24u) << r.out;
}

}  // namespace
}  // namespace tvo::test
