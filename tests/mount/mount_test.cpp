// The view mounted for real: what programs copy, read, stat and are refused.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "mount/run_mount.h"
#include "tests/mount/mount_fixture.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace tvo {
namespace {

using test::IsMountPoint;
using test::MountedView;
using test::PatternBytes;
using test::PatternContent;
using test::ReadFileBytes;
using test::RunProgram;
using test::TempDir;

// The nanosecond part is deliberately uneven: a view that kept whole seconds only would show 0
// there and fail SameTime.
constexpr FileTime kPhotosModified{1614834367, 123456789, 1};  // 2021-03-04 05:06:07
constexpr FileTime kPhotosAccessed{1614902400, 0, 1};
// Seconds are negative while nanoseconds still count forward, as in a timespec: -31536000 s plus
// 0.5 s is 1969-01-01 00:00:00.5, not half a second earlier.
constexpr FileTime kBigModified{-86400 * 365, 500000000, 1};  // before 1970
// The largest nanosecond value below a full second; any rounding up would carry into the next
// second and show.
constexpr FileTime kBigAccessed{1700000000, 999999999, 1};
// Five bytes past 8 MiB, so the last block is partial and a read at the end has to come back
// short.
constexpr uint64_t kBigSize = 8 * 1024 * 1024 + 5;
// 13 characters, but sizeof gives 14 because it counts the closing NUL; the size check in the stat
// test subtracts it.
constexpr char kReport[] = "{\"finds\": 7}\n";

// Names in byte order, because readdir promises no order: "." sorts before capitals, "?" before
// "I", capitals before small letters. A name listed twice stays twice. A folder that cannot be
// opened gives an empty list, the same as an empty folder, so expectations need at least one name
// to prove anything.
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits (up to 5 s) until done() holds; the kernel learns of changes from a
// thread of the file system.
bool Eventually(const std::function<bool()>& done) {
  // 500 rounds of 10 ms make the 5 s; the time done() itself takes comes on top.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, so that a change arriving during it still counts.
  return done();
}

// Exact to the nanosecond. It does not look at whether t is known, so callers pass times they know
// to be set.
bool SameTime(const timespec& ts, const FileTime& t) {
  return ts.tv_sec == t.seconds && ts.tv_nsec == static_cast<long>(t.nanoseconds);
}

// A view of the kinds of finds, mounted at dir() for each test:
//   Photos/IMG_0001.JPG    1 MiB + 3, good
//   Photos/?MG_0002.JPG    empty
//   Photos/IMG_0003.JPG    4097 bytes, fair
//   Photos/Sub/big.bin     8 MiB + 5
//   Docs/a.txt, Docs/TVX_0001.txt  (listed twice as a.txt), no times
//   .trovanto/report.json  in memory
class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp at once and keeps the test body from running, so the bodies can use
    // mounted_ without checking it for null.
    if (const std::string why = test::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
    const NodeTimes photoTimes{kPhotosModified, kPhotosAccessed, kNoFileTime};
    // The condition given to a folder is shown like a file's; the getfattr dump of Photos looks
    // for this text.
    photos_ = view_.AddFolder(kRootNode, "Photos", photoTimes, "已删除");
    AddPattern(photos_, "IMG_0001.JPG", 1, 1024 * 1024 + 3, photoTimes, "良好");
    // An empty file with an empty condition: the case for zero blocks, a copy of no bytes and a
    // missing attribute.
    AddPattern(photos_, "?MG_0002.JPG", 2, 0, photoTimes, "");
    // One byte more than 4096, so its last byte lies alone in a second page.
    AddPattern(photos_, "IMG_0003.JPG", 3, 4097, photoTimes, "一般");
    const NodeId sub = view_.AddFolder(photos_, "Sub", photoTimes);
    // Kept as a member so that the copy test can ask afterwards how large the reads that reached
    // the content were.
    big_ = std::make_shared<PatternContent>(4, kBigSize);
    view_.AddFile(sub, "big.bin", kBigSize, {kBigModified, kBigAccessed, kNoFileTime}, big_);
    const NodeId docs = view_.AddFolder(kRootNode, "Docs", {});
    // Two files of one name in one folder. The second is shown as TVX_0001.txt; different seeds (5
    // and 6) and sizes (4095 and 4096) tell which content ended up under which name.
    AddPattern(docs, "a.txt", 5, 4095, {}, "");
    AddPattern(docs, "a.txt", 6, 4096, {}, "");
    const NodeId meta = view_.AddFolder(kRootNode, ".trovanto", {});
    report_ = view_.AddMemoryFile(meta, "report.json", kReport, photoTimes);
    // before_ and after_ enclose the mounting. Files without times show a moment between the two,
    // which is as exactly as a test can know it.
    before_ = time(nullptr);
    mounted_ = std::make_unique<MountedView>(view_, mnt_.path());
    after_ = time(nullptr);
    // A fatal failure in SetUp also keeps the test body from running, so no test goes on over an
    // ordinary empty folder.
    ASSERT_TRUE(mounted_->mounted()) << mounted_->result().message;
  }

  // Adds the file and remembers what was asked for, so the stat test can walk files_. big.bin and
  // report.json are added directly and are therefore not in that list.
  void AddPattern(NodeId folder, const std::string& name, uint32_t seed, uint64_t size,
                  const NodeTimes& times, const std::string& condition) {
    files_.push_back({folder, name, seed, size, times});
    view_.AddFile(folder, name, size, times, std::make_shared<PatternContent>(seed, size),
                  condition);
  }

  std::string dir() const { return mnt_.path(); }

  // The name here is the one given to the view, not always the one shown: for seed 6 it is a.txt,
  // while the mount shows TVX_0001.txt.
  struct PatternFile {
    NodeId folder;
    std::string name;
    uint32_t seed;
    uint64_t size;
    NodeTimes times;
  };
  FindsView view_;
  NodeId photos_ = kNoNode;
  NodeId report_ = kNoNode;
  std::shared_ptr<PatternContent> big_;
  std::vector<PatternFile> files_;
  TempDir mnt_;
  time_t before_ = 0, after_ = 0;
  // Declared last and so destroyed first, while the view and the folder it was made from still
  // exist. Moving it above them would reverse that.
  std::unique_ptr<MountedView> mounted_;
};

TEST_F(MountTest, CopyOutKeepsEveryByteTimeAndCondition) {
  TempDir out;
  // "/." copies what is in the mount instead of the folder itself, so Photos lands directly in
  // out. -a asks cp to keep times, modes and extended attributes, which the checks below rely on.
  const test::CliResult cp = RunProgram({"cp", "-a", dir() + "/.", out.path()});
  ASSERT_EQ(cp.exitCode, 0) << cp.err;
  // The times first: reading the copies moves their access times.
  struct stat st {};
  // Folders are included on purpose: writing into a copied folder changes its modification time,
  // so the right time here means cp read it from the view and set it.
  for (const char* path : {"Photos", "Photos/IMG_0001.JPG", "Photos/Sub"}) {
    ASSERT_EQ(stat((out / path).c_str(), &st), 0) << path;
    EXPECT_TRUE(SameTime(st.st_mtim, kPhotosModified)) << path;
    EXPECT_TRUE(SameTime(st.st_atim, kPhotosAccessed)) << path;
  }
  ASSERT_EQ(stat((out / "Photos/Sub/big.bin").c_str(), &st), 0);
  EXPECT_TRUE(SameTime(st.st_mtim, kBigModified));
  EXPECT_TRUE(SameTime(st.st_atim, kBigAccessed));

  EXPECT_EQ(ListFolder(out.path()), (std::vector<std::string>{".trovanto", "Docs", "Photos"}));
  EXPECT_EQ(ListFolder(out / "Photos"),
            (std::vector<std::string>{"?MG_0002.JPG", "IMG_0001.JPG", "IMG_0003.JPG", "Sub"}));
  EXPECT_EQ(ListFolder(out / "Docs"), (std::vector<std::string>{"TVX_0001.txt", "a.txt"}));
  // The bytes are computed again from seed, offset and length, not read from the mount, so an
  // error in the view cannot hide in both sides.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Photos/IMG_0001.JPG", PatternBytes(1, 0, 1024 * 1024 + 3)},
      {"Photos/?MG_0002.JPG", ""},
      {"Photos/IMG_0003.JPG", PatternBytes(3, 0, 4097)},
      {"Photos/Sub/big.bin", PatternBytes(4, 0, kBigSize)},
      {"Docs/a.txt", PatternBytes(5, 0, 4095)},
      {"Docs/TVX_0001.txt", PatternBytes(6, 0, 4096)},
      {".trovanto/report.json", kReport},
  };
  // Compared inside EXPECT_TRUE, so a mismatch prints the path and not megabytes of binary data.
  for (const auto& [path, bytes] : expected)
    EXPECT_TRUE(ReadFileBytes(out / path) == bytes) << path;

  char value[64] = {};
  // getxattr adds no NUL and returns -1 on failure. The string is therefore built from the length,
  // and a failure becomes an empty string that fails the comparison.
  const ssize_t n =
      getxattr((out / "Photos/IMG_0003.JPG").c_str(), kConditionAttribute, value, sizeof value);
  EXPECT_EQ(std::string(value, n > 0 ? n : 0), "一般");
  // Reads come in pieces, never the whole file at once.
  EXPECT_GT(big_->largestRead(), 0u);
  // With at most 1 MiB a read, the 8 MiB + 5 of big.bin take nine reads or more.
  EXPECT_LE(big_->largestRead(), 1024u * 1024u);
}

TEST_F(MountTest, StatShowsSizesTimesAndKinds) {
  struct stat st {};
  for (const PatternFile& f : files_) {
    // Seed 6 is the second a.txt, the only pattern file whose shown name differs from the given
    // one.
    const std::string path = (f.folder == photos_ ? dir() + "/Photos/" : dir() + "/Docs/") +
                             (f.seed == 6 ? std::string("TVX_0001.txt") : f.name);
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    // The mask drops the file type but keeps the set-id and sticky bits, so one of those set by
    // mistake would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), f.size) << path;
    // st_blocks counts units of 512 bytes, rounded up: 4097 bytes give (4097 + 511) / 512 = 9, and
    // an empty file gives 511 / 512 = 0.
    EXPECT_EQ(static_cast<uint64_t>(st.st_blocks), (f.size + 511) / 512) << path;
    EXPECT_EQ(st.st_uid, getuid()) << path;
    EXPECT_EQ(st.st_nlink, 1u) << path;
    if (f.times.modified.known) {
      EXPECT_TRUE(SameTime(st.st_mtim, f.times.modified)) << path;
      EXPECT_TRUE(SameTime(st.st_atim, f.times.accessed)) << path;
    } else {
      // An unknown time shows as the mount's.
      EXPECT_GE(st.st_mtime, before_) << path;
      EXPECT_LE(st.st_mtime, after_) << path;
      EXPECT_EQ(st.st_atime, st.st_mtime) << path;
    }
  }
  ASSERT_EQ(stat((dir() + "/Photos").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_nlink, 3u);  // itself, its "." and Sub's ".."
  EXPECT_TRUE(SameTime(st.st_mtim, kPhotosModified));
  ASSERT_EQ(stat(dir().c_str(), &st), 0);
  // The root's inode number is its node id.
  EXPECT_EQ(st.st_ino, kRootNode);
  // Two for the folder itself and one for the ".." of each of Photos, Docs and .trovanto.
  EXPECT_EQ(st.st_nlink, 5u);
  ASSERT_EQ(stat((dir() + "/.trovanto/report.json").c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), sizeof kReport - 1);

  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir().c_str(), &fs), 0);
  EXPECT_TRUE(fs.f_flag & ST_RDONLY);
  // The file count of the file system is the number of nodes in the view, folders included.
  EXPECT_EQ(fs.f_files, view_.NodeCount());
  EXPECT_EQ(fs.f_namemax, kMaxNameBytes);
  // A call that succeeds need not reset errno, so it is cleared first; otherwise an old value
  // could pass for the expected one.
  errno = 0;
  EXPECT_EQ(stat((dir() + "/Photos/none").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(MountTest, ReadsFromAnyOffsetAcrossBlockEnds) {
  const int fd = open((dir() + "/Photos/Sub/big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // expected is smaller than length only where the file ends: 100 bytes asked for at kBigSize - 5
  // give 5, and a read at or past the end gives 0, not an error. {131071, 3} starts one byte
  // before 128 KiB and so crosses that boundary.
  struct Case {
    uint64_t offset;
    size_t length;
    size_t expected;
  };
  // From the end backwards first, so that nothing is read ahead of them.
  const Case cases[] = {
      {kBigSize + 100, 1, 0},
      {kBigSize, 10, 0},
      {kBigSize - 5, 100, 5},
      {kBigSize - 1, 1, 1},
      {5 * 1024 * 1024 - 7, 20, 20},
      {1024 * 1024 - 1, 2, 2},
      {131071, 3, 3},
      {4095, 4098, 4098},
      {4096, 4096, 4096},
      {511, 1, 1},
      {0, 1, 1},
      {3, 3 * 1024 * 1024 + 1, 3 * 1024 * 1024 + 1},
  };
  for (const Case& c : cases) {
    std::string buf(c.length, '\0');
    // pread takes its offset from the case and leaves the descriptor's position alone, so no case
    // depends on the one before it.
    const ssize_t n = pread(fd, buf.data(), c.length, static_cast<off_t>(c.offset));
    // Fatal, because a result of -1 must not reach substr below as a length.
    ASSERT_EQ(n, static_cast<ssize_t>(c.expected)) << c.offset;
    EXPECT_TRUE(buf.substr(0, n) == PatternBytes(4, c.offset, n)) << c.offset;
  }
  close(fd);
}

TEST_F(MountTest, EveryWriteIsRefusedWithEROFS) {
  const std::string file = dir() + "/Photos/IMG_0003.JPG";
  const std::string folder = dir() + "/Photos/Sub";
  const std::string fresh = dir() + "/Photos/new";
  // Some rows would fail or do nothing on a writable file system too: Sub is not empty for rmdir,
  // and chown sets the present owner. EROFS shows that the refusal comes before such checks.
  const struct {
    const char* what;
    std::function<int()> call;
  } writes[] = {
      {"open for writing", [&] { return open(file.c_str(), O_WRONLY); }},
      {"open for reading and writing", [&] { return open(file.c_str(), O_RDWR); }},
      {"open truncating", [&] { return open(file.c_str(), O_RDONLY | O_TRUNC); }},
      {"create", [&] { return open(fresh.c_str(), O_WRONLY | O_CREAT, 0644); }},
      {"mkdir", [&] { return mkdir(fresh.c_str(), 0755); }},
      {"mknod", [&] { return mkfifo(fresh.c_str(), 0644); }},
      {"symlink", [&] { return symlink("IMG_0003.JPG", fresh.c_str()); }},
      {"link", [&] { return link(file.c_str(), fresh.c_str()); }},
      {"rename", [&] { return rename(file.c_str(), fresh.c_str()); }},
      {"unlink", [&] { return unlink(file.c_str()); }},
      {"rmdir", [&] { return rmdir(folder.c_str()); }},
      {"chmod", [&] { return chmod(file.c_str(), 0600); }},
      {"chown", [&] { return chown(file.c_str(), getuid(), getgid()); }},
      {"truncate", [&] { return truncate(file.c_str(), 0); }},
      {"utimens", [&] { return utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }},
      {"setxattr", [&] { return setxattr(file.c_str(), "user.x", "1", 1, 0); }},
      {"removexattr", [&] { return removexattr(file.c_str(), kConditionAttribute); }},
  };
  for (const auto& w : writes) {
    errno = 0;
    const int r = w.call();
    // Calls such as mkdir and chmod return 0 on success, and closing that would close standard
    // input. So the result is closed only for rows named "open...".
    if (r >= 0 && std::string(w.what).starts_with("open")) close(r);
    EXPECT_EQ(r, -1) << w.what;
    EXPECT_EQ(errno, EROFS) << w.what;
  }
  // An error code alone does not prove that nothing changed, so the content and the listing,
  // without "new", are checked as well.
  EXPECT_TRUE(ReadFileBytes(file) == PatternBytes(3, 0, 4097));
  EXPECT_EQ(ListFolder(dir() + "/Photos"),
            (std::vector<std::string>{"?MG_0002.JPG", "IMG_0001.JPG", "IMG_0003.JPG", "Sub"}));
}

TEST_F(MountTest, ConditionIsAnExtendedAttribute) {
  const std::string fair = dir() + "/Photos/IMG_0003.JPG";
  // --only-values prints the bare value without name or newline, so the output can be compared
  // whole.
  const test::CliResult g =
      RunProgram({"getfattr", "--only-values", "-n", kConditionAttribute, fair});
  EXPECT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, "一般");
  const test::CliResult dump = RunProgram({"getfattr", "-d", "-e", "text", dir() + "/Photos"});
  EXPECT_NE(dump.out.find(std::string(kConditionAttribute) + "=\"已删除\""), std::string::npos)
      << dump.out;

  char list[64];
  // listxattr returns each name with its NUL. sizeof counts the array's NUL too, so equal sizes
  // mean this is the one name in the list.
  EXPECT_EQ(listxattr(fair.c_str(), list, sizeof list),
            static_cast<ssize_t>(sizeof kConditionAttribute));
  EXPECT_STREQ(list, kConditionAttribute);
  // The value is two characters of three UTF-8 bytes each, so four bytes are too few and the call
  // must say so instead of cutting the text.
  char small[4];
  errno = 0;
  EXPECT_EQ(getxattr(fair.c_str(), kConditionAttribute, small, sizeof small), -1);
  EXPECT_EQ(errno, ERANGE);
  // A find without a condition has no attribute at all.
  const std::string plain = dir() + "/Photos/?MG_0002.JPG";
  EXPECT_EQ(listxattr(plain.c_str(), list, sizeof list), 0);
  errno = 0;
  EXPECT_EQ(getxattr(plain.c_str(), kConditionAttribute, list, sizeof list), -1);
  EXPECT_EQ(errno, ENODATA);
  errno = 0;
  EXPECT_EQ(getxattr(fair.c_str(), "user.other", list, sizeof list), -1);
  EXPECT_EQ(errno, ENODATA);
}

TEST_F(MountTest, NodesAddedWhileMountedAppear) {
  // The kernel has listed and looked at everything first, and missed the names.
  EXPECT_EQ(ListFolder(dir()), (std::vector<std::string>{".trovanto", "Docs", "Photos"}));
  // Three files and the folder Sub; the thread below adds 200 to this number.
  EXPECT_EQ(ListFolder(dir() + "/Photos").size(), 4u);
  struct stat st {};
  ASSERT_EQ(stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 5u);
  // This failed lookup matters: the kernel may remember that a name does not exist, and Lost has
  // to appear in spite of it.
  EXPECT_EQ(stat((dir() + "/Lost").c_str(), &st), -1);

  // Added from another thread while the kernel keeps asking.
  std::thread adder([&] {
    const NodeId lost = view_.AddFolder(kRootNode, "Lost", {});
    view_.AddFile(lost, "found.dat", 5000, {}, std::make_shared<PatternContent>(7, 5000));
    // Every one of these repeats a name already taken, so each must be given a new one while the
    // folder is being listed.
    for (int i = 0; i < 200; ++i)
      view_.AddFile(photos_, "IMG_0001.JPG", 1, {}, std::make_shared<PatternContent>(8, 1));
  });
  // The results are not checked, since any part of the 200 may be there yet; the listings only
  // keep requests coming during the additions.
  for (int i = 0; i < 20; ++i) ListFolder(dir() + "/Photos");
  // After the join the view is complete; what may still lag behind is what the kernel remembers,
  // hence the waiting checks.
  adder.join();

  EXPECT_TRUE(Eventually([&] { return ListFolder(dir()).size() == 4; }));
  EXPECT_EQ(ListFolder(dir() + "/Lost"), std::vector<std::string>{"found.dat"});
  EXPECT_TRUE(ReadFileBytes(dir() + "/Lost/found.dat") == PatternBytes(7, 0, 5000));
  EXPECT_TRUE(Eventually([&] { return ListFolder(dir() + "/Photos").size() == 204; }));
  // The 200th repeat gets number 0200 and keeps its extension; its single byte comes from seed 8,
  // not from the original photo.
  EXPECT_EQ(ReadFileBytes(dir() + "/Photos/TVX_0200.JPG"), PatternBytes(8, 0, 1));
  // Six is the earlier five and one more for Lost.
  EXPECT_TRUE(Eventually([&] { return stat(dir().c_str(), &st) == 0 && st.st_nlink == 6; }));
}

TEST_F(MountTest, FileUnderReadStaysStableWhenReplaced) {
  const std::string path = dir() + "/.trovanto/report.json";
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char head[4];
  // Both versions begin with the same four bytes, so it is the second read that tells whether old
  // or new content is served.
  ASSERT_EQ(read(fd, head, sizeof head), 4);
  const std::string newer = "{\"finds\": 8, \"more\": true}\n";
  ASSERT_TRUE(view_.SetMemoryFileBytes(report_, newer));
  // Larger than either version (13 and 27 bytes), so a longer new content would show up instead of
  // being cut off by the buffer.
  std::string rest(64, '\0');
  const ssize_t n = read(fd, rest.data(), rest.size());
  ASSERT_GE(n, 0);
  EXPECT_EQ(std::string(head, 4) + rest.substr(0, n), kReport);
  close(fd);

  // A new open sees the new bytes at once, while the size from stat may come from remembered
  // attributes and is waited for.
  EXPECT_EQ(ReadFileBytes(path), newer);
  struct stat st {};
  EXPECT_TRUE(Eventually(
      [&] { return stat(path.c_str(), &st) == 0 && st.st_size == off_t(newer.size()); }));
}

TEST_F(MountTest, UnmountWithFusermountEndsTheRunCleanly) {
  // mounted_ is destroyed after this call, so MountedView has to cope with a view that is already
  // unmounted.
  const MountResult r = mounted_->Unmount();
  EXPECT_EQ(r.status, MountStatus::kUnmounted);
  EXPECT_EQ(r.message, "");
  EXPECT_FALSE(IsMountPoint(dir()));
}

// A source that fails in one range: EIO there, the right bytes everywhere else.
TEST(MountReadErrors, FailingRangeIsEioForThoseReadsOnly) {
  if (const std::string why = test::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  constexpr uint64_t kSize = 256 * 1024;
  // The end is not part of the range: a read at kFailTo succeeds, and one at kFailTo - 1 fails.
  constexpr uint64_t kFailFrom = 64 * 1024, kFailTo = 72 * 1024;
  FindsView view;
  view.AddFile(kRootNode, "bad.bin", kSize, {},
               std::make_shared<PatternContent>(9, kSize, kFailFrom, kFailTo));
  view.AddFile(kRootNode, "good.bin", 5000, {}, std::make_shared<PatternContent>(10, 5000));
  TempDir mnt;
  MountedView mounted(view, mnt.path());
  ASSERT_TRUE(mounted.mounted()) << mounted.result().message;

  const int fd = open((mnt / "bad.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Exactly as long as the good part before the range, so the first read ends on the last good
  // byte.
  std::string buf(64 * 1024, '\0');
  // Before and after the range, however the kernel reads ahead.
  ASSERT_EQ(pread(fd, buf.data(), kFailFrom, 0), static_cast<ssize_t>(kFailFrom));
  EXPECT_TRUE(buf == PatternBytes(9, 0, kFailFrom));
  ASSERT_EQ(pread(fd, buf.data(), buf.size(), kFailTo), static_cast<ssize_t>(buf.size()));
  EXPECT_TRUE(buf == PatternBytes(9, kFailTo, buf.size()));
  // Inside it, and across its start: EIO, or only the bytes before it.
  for (uint64_t offset : {kFailFrom, kFailFrom + 4096, kFailTo - 1}) {
    errno = 0;
    EXPECT_EQ(pread(fd, buf.data(), 100, static_cast<off_t>(offset)), -1) << offset;
    EXPECT_EQ(errno, EIO) << offset;
  }
  // From 57344 to 73728: 8192 good bytes, then the 8192 failing ones. At most the first half may
  // come back.
  const ssize_t across = pread(fd, buf.data(), 16 * 1024, kFailFrom - 8192);
  if (across < 0) {
    EXPECT_EQ(errno, EIO);
  } else {
    EXPECT_LE(across, 8192);
    EXPECT_TRUE(buf.substr(0, across) == PatternBytes(9, kFailFrom - 8192, across));
  }
  close(fd);
  // A copy of the file fails; the mount goes on serving.
  TempDir out;
  EXPECT_NE(RunProgram({"cp", mnt / "bad.bin", out / "bad.bin"}).exitCode, 0);
  EXPECT_TRUE(ReadFileBytes(mnt / "good.bin") == PatternBytes(10, 0, 5000));
  // The failed reads must not turn the end of the mount into an error.
  EXPECT_EQ(mounted.Unmount().status, MountStatus::kUnmounted);
}

// What RunMount says of a folder or device it cannot mount at, before anything
// is mounted.
TEST(MountFailures, AreClearResults) {
  TempDir tmp;
  test::WriteFileBytes(tmp / "file", "x");
  ASSERT_EQ(mkdir((tmp / "full").c_str(), 0755), 0);
  test::WriteFileBytes(tmp / "full/inside", "x");
  ASSERT_EQ(mkdir((tmp / "empty").c_str(), 0755), 0);
  // Each row has a single fault; the last folder is fit for mounting, so only the device can be
  // refused. said is the start of the message, and more text may follow it.
  struct Case {
    std::string dir;
    std::string device;
    MountStatus status;
    std::string said;
  };
  const Case cases[] = {
      {tmp / "missing", "/dev/fuse", MountStatus::kNoFolder, "挂载点不存在: " + tmp / "missing"},
      {tmp / "file", "/dev/fuse", MountStatus::kNotAFolder, "挂载点不是文件夹: " + tmp / "file"},
      {tmp / "full", "/dev/fuse", MountStatus::kFolderNotEmpty,
       "挂载点不是空文件夹: " + tmp / "full"},
      {tmp / "empty", tmp / "no-fuse", MountStatus::kNoFuseDevice,
       "无法使用 FUSE 设备 " + tmp / "no-fuse"},
  };
  FindsView view;
  for (const Case& c : cases) {
    MountOptions options;
    options.fuseDevice = c.device;
    // Set by the callback, which must not run when mounting is refused.
    bool mountedAnyway = false;
    options.onMounted = [&] { mountedAnyway = true; };
    const MountResult r = RunMount(view, c.dir, options);
    EXPECT_EQ(r.status, c.status) << c.dir;
    EXPECT_TRUE(r.message.starts_with(c.said)) << r.message;
    EXPECT_FALSE(mountedAnyway) << c.dir;
    EXPECT_FALSE(IsMountPoint(c.dir)) << c.dir;
  }
}

// The source's name goes into the mount options: a comma in it stays part of it.
TEST(MountOptionsText, SourceNameCannotAddOptions) {
  MountOptions options;
  // The name ends in a backslash as well: left as it is, it would escape whatever follows. Commas
  // become "\," and the backslash "\\".
  options.sourceName = "img,rw,allow_other\\";
  EXPECT_EQ(MountOptionText(options),
            "ro,default_permissions,subtype=trovanto,fsname=img\\,rw\\,allow_other\\\\");
  // Placed after the text check, so that part runs on machines without FUSE too.
  if (const std::string why = test::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  FindsView view;
  TempDir mnt;
  MountedView mounted(view, mnt.path(), options);
  ASSERT_TRUE(mounted.mounted()) << mounted.result().message;
  const std::string info = ReadFileBytes("/proc/self/mountinfo");
  // The spaces on both sides keep a longer path that starts with the same letters from matching.
  const size_t at = info.find(" " + mnt.path() + " ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = info.substr(at, info.find('\n', at) - at);
  // " DIR OPTIONS ... - TYPE SOURCE SUPEROPTIONS", the backslash as \134.
  EXPECT_NE(line.find(" ro,"), std::string::npos) << line;
  EXPECT_NE(line.find(" - fuse.trovanto img,rw,allow_other\\134 "), std::string::npos) << line;
  // Only the last field is searched for allow_other, because the source field rightly contains
  // that word as part of the name.
  const std::string superOptions = line.substr(line.rfind(' ') + 1);
  EXPECT_TRUE(superOptions.starts_with("ro,")) << line;
  EXPECT_EQ(superOptions.find("allow_other"), std::string::npos) << line;
  errno = 0;
  // The options shown are confirmed by a real attempt to write: "rw" in the name had no effect.
  EXPECT_EQ(mkdir((mnt / "x").c_str(), 0755), -1);
  EXPECT_EQ(errno, EROFS);
}

}  // namespace
}  // namespace tvo
