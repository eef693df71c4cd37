// The frame of RecoverFoundEntry: the checks, the output name, the probe file, the
// exclusive creation and the default-name search.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "os/output_files.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "tests/recovery/fat_fixture.h"

namespace tvo {
namespace {

using enum RecoverBase;

using test::FatFixture;
using test::FolderEntryCount;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kLong(300, 'n');  // longer than a file name may be on Linux

// One recovery of a single file. result is the full code, so 201 means recovered (1) with the
// default extension (200), and 301 means that both parts of the name were replaced.
struct NameCase {
  std::string name;
  std::string written;  // the file name that must appear in the target
  int result;
};

TEST(RecoverName, OutputNamesAndDefaultNames) {
  // Base and extension are judged apart. In "../../evil.txt" the first dot is the first character,
  // so the base is empty and the rest, slashes included, is the extension: both are replaced,
  // giving TVX_0001.TVX and 301. In "a/b" there is no dot, so only the base is replaced.
  const std::vector<NameCase> cases = {
      {"hello.txt", "hello.txt", 1},
      {"?ELLO.TXT", "_ELLO.TXT", 1},
      // Names that would leave the target folder, or name none, take the default name.
      {".", "TVX_0001", 101},
      {"..", "TVX_0001", 101},
      {"a/b", "TVX_0001", 101},
      {"../../evil.txt", "TVX_0001.TVX", 301},
      {"", "TVX_0001", 101},
      // Names that cannot be created: numbered base, or the default extension.
      {kLong + ".txt", "TVX_0001.txt", 101},
      {"abc." + kLong, "abc.TVX", 201},
      {kLong, "TVX_0001", 101},
      {kLong + "." + kLong, "TVX_0001.TVX", 301},
      // The extension starts at the first dot.
      {kLong + ".final.doc", "TVX_0001.final.doc", 101},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE("name '" + c.name.substr(0, 40) + "'");
    // A new fixture per case, so that TVX_0001 is free again each time.
    FatFixture f;
    // A FAT value of 0 marks cluster 5 as free, as it is after a file was deleted.
    f.Fat()[5] = 0;
    int64_t i = f.AddFile(c.name, 5, 700);
    f.Attach();
    std::string out;
    EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i, &out).Code(), c.result);
    EXPECT_EQ(out, f.Out(c.written));
    EXPECT_EQ(ReadFileBytes(f.Out(c.written)), f.ClusterBytes({5}, 700));
    // The probe file must be gone again, and with names like "../../evil.txt" nothing may appear
    // one level up, where the target folder is the only entry.
    EXPECT_EQ(FolderEntryCount(f.Target()), 1u) << "only the output file stays";
    EXPECT_EQ(FolderEntryCount(f.Outside()), 1u) << "nothing beside the target folder";
  }
}

TEST(RecoverName, NumberedNamesSkipTakenOnes) {
  FatFixture f;
  int64_t i = f.AddFile(kLong + ".txt", 5, 10);
  f.Attach();
  WriteFileBytes(f.Out("TVX_0001.txt"), "mine");
  std::string out;
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i, &out).Code(), 101);
  // The search moves on to 0002 while the result stays 101: the code tells that a numbered name
  // was used, not which one.
  EXPECT_EQ(out, f.Out("TVX_0002.txt"));
  EXPECT_EQ(ReadFileBytes(f.Out("TVX_0001.txt")), "mine");
}

TEST(RecoverName, AllNumberedNamesTakenGives16) {
  FatFixture f;
  int64_t i = f.AddFile(kLong + ".txt", 5, 10);
  f.Attach();
  // Takes the whole range the search may use, 0001 to 9999, with the extension the record would
  // keep.
  for (unsigned n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/TVX_%04u.txt", n);
    int fd = open((f.Target() + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // Starts with a value so that the check below shows the output path being cleared on failure,
  // not just left alone.
  std::string out = "x";
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i, &out), kNoOutputName);
  EXPECT_EQ(out, "");
  EXPECT_EQ(FolderEntryCount(f.Target()), 9999u);
}

TEST(RecoverName, ExistingNameIsNeverTouched) {
  FatFixture f;
  TempDir outside;
  WriteFileBytes(outside / "victim", "keep");
  int64_t plain = f.AddFile("same.txt", 5, 10);
  int64_t linked = f.AddFile("link.txt", 6, 10);
  int64_t dangling = f.AddFile("dangling.txt", 7, 10);
  f.Attach();
  // Three ways a name can be taken: a plain file, a link to an existing file, and a link to
  // nothing. The last is the one an ordinary create would follow, making the file "new" in the
  // other folder; exclusive creation fails on the link itself.
  WriteFileBytes(f.Out("same.txt"), "old");
  ASSERT_EQ(symlink((outside / "victim").c_str(), f.Out("link.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside / "new").c_str(), f.Out("dangling.txt").c_str()), 0);

  std::string out = "x";
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, plain, &out), kNameExists);
  EXPECT_EQ(out, "");
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, linked), kNameExists);
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, dangling), kNameExists);
  EXPECT_EQ(ReadFileBytes(f.Out("same.txt")), "old");
  EXPECT_EQ(ReadFileBytes(outside / "victim"), "keep");
  EXPECT_NE(access((outside / "new").c_str(), F_OK), 0) << "the symlink was followed";
}

// The names created in a folder while fn runs, in order.
std::vector<std::string> NamesCreatedIn(const std::string& folder,
                                        const std::function<void()>& fn) {
  // Non-blocking, so that the read loop ends with an error once the queue is empty instead of
  // waiting for further events.
  int in = inotify_init1(IN_NONBLOCK);
  EXPECT_GE(in, 0);
  // The watch is set before fn runs so that the first creation is not missed. Only creations are
  // asked for, so the removal of the probe adds no name.
  inotify_add_watch(in, folder.c_str(), IN_CREATE);
  fn();
  std::vector<std::string> names;
  alignas(inotify_event) char buf[8192];
  // One read can return several events. Each is a header followed by a name field of ev->len
  // bytes, padding included, so the step to the next one has to add both.
  for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      names.push_back(ev->name);
      p += sizeof(inotify_event) + ev->len;
    }
  close(in);
  return names;
}

TEST(RecoverName, ProbeFileOncePerCommand) {
  FatFixture f;
  int64_t a = f.AddFile("a.txt", 5, 10);
  int64_t b = f.AddFile("b.txt", 6, 10);
  f.Attach();
  EXPECT_EQ(NamesCreatedIn(f.Target(),
                           [&] {
                             EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, a), kRecovered);
                             EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, b), kRecovered);
                           }),
            (std::vector<std::string>{"~WIN#&.TMP", "a.txt", "b.txt"}));
  // The mark lives in the target object, which both calls share; that is how the second call knows
  // to skip the probe.
  EXPECT_EQ(f.target.probed, 1);
  EXPECT_EQ(FolderEntryCount(f.Target()), 2u) << "the probe is removed";
}

TEST(RecoverName, ProbeNameTakenBySomebodyElse) {
  FatFixture f;
  int64_t a = f.AddFile("a.txt", 5, 10);
  f.Attach();
  // Their file stays as it is; a probe of another name stands in and goes again.
  WriteFileBytes(f.Out("~WIN#&.TMP"), "theirs");
  std::vector<std::string> created = NamesCreatedIn(
      f.Target(), [&] { EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, a), kRecovered); });
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0], "~WIN#&.TMP");
  EXPECT_EQ(created[1], "a.txt");
  EXPECT_EQ(ReadFileBytes(f.Out("~WIN#&.TMP")), "theirs");
  EXPECT_EQ(FolderEntryCount(f.Target()), 2u);
}

TEST(RecoverName, TargetThatTakesNoFileGives8) {
  for (const char* what : {"missing", "a file"}) {
    SCOPED_TRACE(what);
    FatFixture f;
    int64_t i = f.AddFile("a.txt", 5, 10);
    f.Attach();
    // Points the target at a path that is absent in the first round and a plain file in the
    // second. The absent folder is not created, as the count of 0 shows.
    f.target.folder = f.Out("sub");
    if (std::string(what) == "a file") WriteFileBytes(f.Out("sub"), "");
    EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i), kTargetRefused);
    EXPECT_EQ(FolderEntryCount(f.Target()), std::string(what) == "a file" ? 1u : 0u);
  }
}

TEST(RecoverName, FlaggedAndUnknownVolumes) {
  struct Case {
    uint8_t flags;
    std::string fsName;
    int result;
  };
  // Encrypted files are refused before anything else; compressed and sparse ones
  // go on to their volume's recovery.
  for (const Case& c : std::vector<Case>{{2, "FAT16", 31},
                                         {7, "FAT16", 31},
                                         {6, "NTFS", 31},
                                         {1, "ext4", 41},
                                         {4, "ext4", 41},
                                         {0, "ext4", 41}}) {
    SCOPED_TRACE(c.result);
    FatFixture f;
    FoundEntry e = f.Blank();
    SetEntryName(e, "x.bin");
    e.kind = kKindDeletedFile;
    e.dataFlags = c.flags;
    int64_t i = f.AddRecord(e);
    f.Attach();
    f.Volume().fsName = c.fsName;
    if (c.fsName == "ext4") {
      // A volume that no engine reads.
      f.Volume().engine = nullptr;
      f.ws.Scan().engineState.reset();
    }
    EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i).Code(), c.result);
    // A refusal at this stage comes before the probe, so the target stays empty.
    EXPECT_EQ(FolderEntryCount(f.Target()), 0u);
  }
}

TEST(RecoverName, KeepPathsMakesFoldersWithoutFollowingLinks) {
  FatFixture f;
  TempDir outside;
  int64_t i = f.AddFile("x.txt", 5, 10);
  int64_t j = f.AddFile("y.txt", 6, 10);
  f.Attach();
  std::string out;
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i, &out, {{"A"}, {"B"}}), kRecovered);
  EXPECT_EQ(out, f.Target() + "/A/B/x.txt");
  EXPECT_EQ(ReadFileBytes(f.Target() + "/A/B/x.txt"), f.ClusterBytes({5}, 10));
  // A symlink in place of a folder is not entered.
  ASSERT_EQ(symlink(outside.path().c_str(), f.Out("L").c_str()), 0);
  // The link leads to a real, writable folder, so a recovery that followed it would succeed and
  // leave y.txt outside the target. The refusal is reported as having no output name.
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, j, &out, {{"L"}}), kNoOutputName);
  EXPECT_EQ(FolderEntryCount(outside.path()), 0u);
}

}  // namespace
}  // namespace tvo
