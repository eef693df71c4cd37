// The recover command: its refusals, the batch over the selection, the pause of the
// workers, VolumeUnchanged and the order of the summary boxes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <thread>

#include "control/result_texts.h"
#include "control/scan_control.h"
#include "fs/fat/fat_engine.h"
#include "fs/ntfs/ntfs_engine.h"
#include "fs/ntfs/ntfs_geometry.h"
#include "os/drives.h"
#include "os/output_files.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "tests/recovery/fat_fixture.h"
#include "texts/catalog.h"

namespace tvo {
namespace {

std::string T(TextId id) { return std::string(texts::Get(id)); }

// The boxes of a batch as the window shows them.
std::vector<std::string> BatchTexts(const std::vector<BatchOutcome>& outcomes,
                                    const std::string& folder) {
  // The expected texts go through the same BatchNotices and RecoverNoticeText the comparison is
  // about, so a test using this checks which outcomes reached the summary; the wording itself is
  // pinned by RecoverSummary.
  std::vector<std::string> out;
  for (const RecoverNotice& n : BatchNotices(outcomes, folder)) out.push_back(RecoverNoticeText(n));
  return out;
}

using test::FatFixture;
using test::FolderEntryCount;
using test::ReadFileBytes;
using test::WriteFileBytes;

struct Box {
  std::string text;
  MsgIcon icon;
};

// Records every box; the selection and the dialog are set by the test.
struct RecordingUi : IScanUi {
  NullTreeSurface tree;
  ITreeSurface& Tree() override { return tree; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string& text, MsgIcon icon) override { boxes.push_back({text, icon}); }
  void SetWindowTitle(const std::string&) override {}
  bool RunTargetFolderDialog(std::string& folder) override {
    ++dialogs;
    // The hook runs while the command is waiting for the folder, which lets a test look at the
    // gate and the source handle in the middle of a batch. It runs before the cancel check, so a
    // cancelled dialog triggers it too.
    if (onDialog) onDialog();
    // On cancel the folder argument is left as it came in; the return value alone tells the
    // command to stop.
    if (cancel) return false;
    folder = target;
    return true;
  }
  std::vector<int64_t> SelectedEntryIndices() override { return selection; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const Box& b : boxes) t.push_back(b.text);
    return t;
  }

  // Kept in the order shown, since the tests compare the sequence of boxes as well as their texts.
  std::vector<Box> boxes;
  std::vector<int64_t> selection;
  std::string target;
  bool cancel = false;
  int dialogs = 0;
  std::function<void()> onDialog;
};

// The window's recover command over ui, with what a front end learns of each file.
void RecoverWithHooks(Workspace& ws, RecordingUi& ui,
                      std::function<std::vector<OutputFolder>(int64_t)> subFolderOf,
                      std::function<void(int64_t, RecoverResult, const std::string&)> onFileDone) {
  // The callbacks hold ui by reference, so ui must outlive the command. Both hooks may be empty
  // functions: DiskFullStopsTheBatch passes nullptr for subFolderOf and its files go straight into
  // the target.
  RecoverCommand command;
  command.selection = [&ui] { return ui.SelectedEntryIndices(); };
  command.chooseTarget = [&ui](std::string& folder) { return ui.RunTargetFolderDialog(folder); };
  command.subFolderOf = std::move(subFolderOf);
  command.onFileDone = std::move(onFileDone);
  RecoverSelection(ws, ui, command);
}

// A FAT volume, a recording window and the handle the scans read through. A test adds its records
// first, calls Attach, runs the command, and then uses ExpectRestored to see that the command put
// the document back.
class Batch : public ::testing::Test {
 protected:
  void Attach() {
    f.Attach();
    ui.target = f.Target();
    f.ws.SetUi(&ui);
    // Remembered here, before a command can swap the source, so that ExpectRestored can compare
    // against the very same object and not merely an equivalent handle.
    scansHandle = f.ws.Scan().source;
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so ui goes before f; without this the workspace
    // would hold a pointer to a dead window for a while. The drive check is dropped as well,
    // because a test may have installed a lambda that refers to its own local variables.
    f.ws.SetUi(nullptr);
    f.ws.targetCheck.Replace(nullptr);
  }
  // The document is as it was before the command: workers resumed, the scans'
  // handle back.
  void ExpectRestored() {
    EXPECT_FALSE(f.ws.Scan().Gate().PauseRequested());
    EXPECT_EQ(f.ws.Scan().source, scansHandle);
  }

  FatFixture f;
  RecordingUi ui;
  std::shared_ptr<SectorSource> scansHandle;
};

// The heading already ends with its line break, so a test appends only the target folder to get
// the whole text.
const std::string kRecoveredTo = "文件被恢复到:\n";

TEST_F(Batch, NotScannedShowsTheSearchHintOnly) {
  Attach();
  // With no drive expanded there is no scan to recover from. The command must stop before it opens
  // the dialog, which the dialog count of 0 confirms.
  f.ws.tree.driveExpanded = 0;
  RecoverSelectedFiles(f.ws);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, T(TextId::kNotScanned));
  EXPECT_EQ(ui.boxes[0].icon, MsgIcon::kInformation);
  EXPECT_EQ(ui.dialogs, 0);
  ExpectRestored();
}

TEST_F(Batch, NothingSelectedShowsTheTwoStepHint) {
  Attach();
  // The selection was left empty, so the hint has to come before the folder question: one box, no
  // dialog.
  RecoverSelectedFiles(f.ws);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{T(TextId::kNothingSelected)});
  EXPECT_EQ(ui.dialogs, 0);
  ExpectRestored();
}

TEST_F(Batch, WorkersArePausedAndTheCommandReadsThroughItsOwnHandle) {
  ui.selection = {f.AddFile("a.txt", 5, 10)};
  Attach();
  // A worker that stands in for the second scan: it counts while it may run.
  std::atomic<bool> stop{false};
  // Atomic because the worker increments it while the dialog hook, on the command's thread, reads
  // it.
  std::atomic<long> steps{0};
  // The worker is entered in the gate before its thread starts. If the thread did this itself, the
  // command could ask for the pause before the gate knew of the worker, and the step count might
  // still move.
  f.ws.Scan().Gate().Enter();
  std::thread worker([&] {
    while (!stop) {
      // This is where the worker is held while a pause is requested, so no step may be counted
      // until the command lets it go on.
      f.ws.Scan().Gate().PausePoint();
      ++steps;
    }
    f.ws.Scan().Gate().Leave();
  });
  ui.onDialog = [&] {
    EXPECT_TRUE(f.ws.Scan().Gate().PauseRequested());
    // During the batch the scan's source is another handle, so reads of the command do not share
    // the one the workers use. ExpectRestored checks further down that the first handle is back.
    EXPECT_NE(f.ws.Scan().source, scansHandle);
    // Two readings 20 ms apart must agree. A command that asked for the pause but did not wait for
    // the worker to reach it could fail here, since one more step might slip in.
    const long before = steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps, before) << "the second scan ran during the batch";
  };
  RecoverSelectedFiles(f.ws);
  stop = true;
  // The join comes back only if the worker was released: with the pause still requested it would
  // stay in PausePoint and never see stop.
  worker.join();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kRecoveredTo + f.Target()});
  ExpectRestored();
}

TEST_F(Batch, CancelledDialogShowsNothing) {
  ui.selection = {f.AddFile("a.txt", 5, 10)};
  Attach();
  ui.cancel = true;
  RecoverSelectedFiles(f.ws);
  EXPECT_TRUE(ui.boxes.empty());
  // An empty folder also means that no probe file was left behind by a command that ended at the
  // dialog.
  EXPECT_EQ(FolderEntryCount(f.Target()), 0u);
  ExpectRestored();
}

TEST_F(Batch, TargetOnTheScannedDriveIsRefused) {
  ui.selection = {f.AddFile("a.txt", 5, 10)};
  Attach();
  char asked = 0;
  // Replaces the real drive comparison with one that says yes to whatever folder is chosen, so the
  // refusal can be tested without a second drive. The lambda writes to a local, hence the reset in
  // TearDown.
  f.ws.targetCheck.Replace([&](const std::string&, char letter) {
    asked = letter;
    return true;
  });
  RecoverSelectedFiles(f.ws);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, T(TextId::kSameDrive));
  EXPECT_EQ(ui.boxes[0].icon, MsgIcon::kWarning);
  // The check must be asked about the scanned drive's letter; the initial 0 would show that it was
  // not called at all.
  EXPECT_EQ(asked, f.Letter());
  EXPECT_EQ(FolderEntryCount(f.Target()), 0u);
  ExpectRestored();
}

TEST_F(Batch, ChangedDiskIsRefusedBeforeAnyFileIsWritten) {
  ui.selection = {f.AddFile("a.txt", 5, 10)};
  Attach();
  // The boot sector on the image stays as it is and the remembered geometry moves by two sectors,
  // so the two totals no longer agree and VolumeUnchanged has to say no.
  f.ChangeAttachedGeometry(
      [](FatGeometry& g) { g.totalSectors += 2; });  // the scan saw another volume
  RecoverSelectedFiles(f.ws);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, T(TextId::kDiskChanged));
  EXPECT_EQ(ui.boxes[0].icon, MsgIcon::kWarning);
  EXPECT_EQ(FolderEntryCount(f.Target()), 0u);
  ExpectRestored();
}

TEST_F(Batch, FoldersOnly) {
  FoundEntry folder = f.Blank();
  SetEntryName(folder, "DIR");
  // One deleted and one existing folder record, since both kinds count as folders for the batch.
  // Neither can be recovered by itself, and the two together give a single box.
  folder.kind = kKindDeletedFolder;
  folder.depth = 1;
  int64_t a = f.AddRecord(folder);
  folder.kind = kKindFolder;
  int64_t b = f.AddRecord(folder);
  ui.selection = {a, b};
  Attach();
  RecoverSelectedFiles(f.ws);
  // The folder question still comes first: the selection is not empty, and its records are judged
  // only after a target is chosen.
  EXPECT_EQ(ui.dialogs, 1);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"无法恢复目录. 请选择该目录中包含的文件."});
}

// Finds of one command whose output names meet: a name that a file of this same
// command took gives the numbered default name; a name that was there before
// gives 10 and that file stays as it was; with folder paths the same holds per
// folder, and two folder records of one name are kept apart.
TEST(BatchNames, FindsThatShareAName) {
  struct Find {
    std::string name;
    std::vector<OutputFolder> folders = {};  // records 1001, 1002, ...: folder records
  };
  struct Written {
    // The full code: the base in the last two digits and the name add-on in the hundreds. So 101
    // is a recovered file (1) under a numbered name (100), and 10 is a name that was already
    // there.
    int result;
    std::string output;  // below the target; "" when no file was written
  };
  struct Case {
    std::string what;
    std::vector<std::string> before;  // there before the command; "x/" is a folder
    std::vector<Find> finds;
    std::vector<Written> expect;
  };
  // Numbers are taken per folder. With two _RCHIVE records, 1001 gets _RCHIVE and 1002 becomes
  // TVX_0001; a second x.txt of 1002 is then TVX_0001/TVX_0001.txt, as that folder has no numbered
  // file yet. Files and folders at one level share the numbers: in the last case the folder takes
  // TVX_0001, so the file D becomes TVX_0002.
  std::vector<Case> cases = {
      {"two", {}, {{"same.txt"}, {"same.txt"}}, {{1, "same.txt"}, {101, "TVX_0001.txt"}}},
      {"three",
       {},
       {{"same.txt"}, {"same.txt"}, {"same.txt"}},
       {{1, "same.txt"}, {101, "TVX_0001.txt"}, {101, "TVX_0002.txt"}}},
      {"ten", {}, {}, {}},
      {"the name was there before",
       {"same.txt"},
       {{"same.txt"}, {"same.txt"}},
       {{10, ""}, {10, ""}}},
      {"a numbered name was there before",
       {"TVX_0001.txt"},
       {{"same.txt"}, {"same.txt"}, {"same.txt"}},
       {{1, "same.txt"}, {101, "TVX_0002.txt"}, {101, "TVX_0003.txt"}}},
      {"one name there before, another taken by the command",
       {"b.txt"},
       {{"a.txt"}, {"b.txt"}, {"a.txt"}, {"b.txt"}},
       {{1, "a.txt"}, {10, ""}, {101, "TVX_0001.txt"}, {10, ""}}},
      {"same name in two folders",
       {},
       {{"a.txt", {{"D1", 1001}}}, {"a.txt", {{"D2", 1002}}}},
       {{1, "D1/a.txt"}, {1, "D2/a.txt"}}},
      {"two folder records of one name",
       {},
       {{"x.txt", {{"_RCHIVE", 1001}}},
        {"x.txt", {{"_RCHIVE", 1002}}},
        {"y.txt", {{"_RCHIVE", 1001}}},
        {"y.txt", {{"_RCHIVE", 1002}}},
        {"x.txt", {{"_RCHIVE", 1002}}}},
       {{1, "_RCHIVE/x.txt"},
        {101, "TVX_0001/x.txt"},
        {1, "_RCHIVE/y.txt"},
        {101, "TVX_0001/y.txt"},
        {101, "TVX_0001/TVX_0001.txt"}}},
      {"a folder there before serves the first record only",
       {"_RCHIVE/", "_RCHIVE/x.txt"},
       {{"x.txt", {{"_RCHIVE", 1001}}},
        {"x.txt", {{"_RCHIVE", 1002}}},
        {"z.txt", {{"_RCHIVE", 1001}}}},
       {{10, ""}, {101, "TVX_0001/x.txt"}, {1, "_RCHIVE/z.txt"}}},
      {"parents kept apart keep their children apart",
       {},
       {{"a.txt", {{"_RCHIVE", 1001}, {"SUB", 1011}}},
        {"a.txt", {{"_RCHIVE", 1002}, {"SUB", 1012}}}},
       {{1, "_RCHIVE/SUB/a.txt"}, {101, "TVX_0001/SUB/a.txt"}}},
      {"a file and a folder of one name",
       {},
       {{"_RCHIVE"}, {"x.txt", {{"_RCHIVE", 1001}}}, {"y.txt", {{"D", 1002}}}, {"D"}},
       {{1, "_RCHIVE"}, {101, "TVX_0001/x.txt"}, {1, "D/y.txt"}, {101, "TVX_0002"}}},
  };
  // Found by position, so the case "ten" must stay third in the table; a case inserted before it
  // would have these finds added to the wrong one.
  Case& ten = cases[2];
  for (int k = 0; k < 10; ++k) {
    ten.finds.push_back({"_.TXT"});
    char name[16];
    std::snprintf(name, sizeof name, "TVX_%04d.TXT", k);
    // The first find keeps _.TXT with result 1; k = 1 to 9 give TVX_0001.TXT to TVX_0009.TXT with
    // 101. The extension keeps its capitals.
    ten.expect.push_back(k == 0 ? Written{1, "_.TXT"} : Written{101, name});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FatFixture f;
    RecordingUi ui;
    std::map<int64_t, std::vector<OutputFolder>> folders;
    std::map<int64_t, uint32_t> clusters;
    for (size_t k = 0; k < c.finds.size(); ++k) {
      // Data clusters of a FAT volume are numbered from 2. Each find gets its own cluster, so the
      // bytes of an output show which record it came from even where names are equal.
      const uint32_t cluster = 2 + static_cast<uint32_t>(k);
      const int64_t index = f.AddFile(c.finds[k].name, cluster, 10);
      ui.selection.push_back(index);
      folders[index] = c.finds[k].folders;
      clusters[index] = cluster;
    }
    f.Attach();
    ui.target = f.Target();
    f.ws.SetUi(&ui);
    // Made in the order listed, so a folder such as "_RCHIVE/" has to stand before a file inside
    // it.
    for (const std::string& b : c.before) {
      if (b.back() == '/')
        ASSERT_EQ(mkdir(f.Out(b).c_str(), 0755), 0);
      else
        WriteFileBytes(f.Out(b), "old");
    }
    std::vector<Written> got;
    std::vector<BatchOutcome> results;
    RecoverWithHooks(
        f.ws, ui, [&](int64_t index) { return folders[index]; },
        [&](int64_t index, RecoverResult result, const std::string& out) {
          results.push_back(result);
          // Cuts off the target folder and the slash after it, leaving a path like D1/a.txt. A
          // find without an output file reports an empty path and must not reach substr.
          std::string below = out.empty() ? "" : out.substr(f.Target().size() + 1);
          got.push_back({result.Code(), below});
          if (!out.empty()) {
            EXPECT_EQ(ReadFileBytes(out), f.ClusterBytes({clusters[index]}, 10)) << out;
          }
        });
    // ui was declared after f and is destroyed first, so the workspace must let go of it before
    // the loop body ends.
    f.ws.SetUi(nullptr);

    // The hook must have run once for each find, refused ones included; the fatal check also keeps
    // the indexing below within both vectors.
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].result, c.expect[k].result) << "find " << k;
      EXPECT_EQ(got[k].output, c.expect[k].output) << "find " << k;
    }
    for (const std::string& b : c.before) {
      if (b.back() == '/') continue;
      EXPECT_EQ(ReadFileBytes(f.Out(b)), "old") << b;
    }
    // The boxes must follow from the very results the hook was given, so the summary and the
    // per-file reports cannot disagree.
    EXPECT_EQ(ui.Texts(), BatchTexts(results, f.Target()));
  }
}

TEST_F(Batch, SameNameTwiceSaysSoAsForDefaultNames) {
  ui.selection = {f.AddFile("same.txt", 5, 10), f.AddFile("same.txt", 7, 10)};
  Attach();
  RecoverSelectedFiles(f.ws);
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{kRecoveredTo + f.Target(),
                                                  "一些文件在恢复后将使用默认的文件名 TVX_????."}));
  // The first record in selection order keeps the name; clusters 5 and 7 tell the two outputs
  // apart.
  EXPECT_EQ(ReadFileBytes(f.Out("same.txt")), f.ClusterBytes({5}, 10));
  EXPECT_EQ(ReadFileBytes(f.Out("TVX_0001.txt")), f.ClusterBytes({7}, 10));
}

TEST_F(Batch, DiskFullStopsTheBatch) {
  int64_t a = f.AddFile("a.txt", 5, 100);
  int64_t b = f.AddFile("b.txt", 6, 3000);
  int64_t c = f.AddFile("c.txt", 10, 100);
  ui.selection = {a, b, c};
  std::vector<int64_t> done;
  Attach();
  struct sigaction ignore {
  }, old{};
  // A write past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
  // it lets the write fail with an error the recovery can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // Stands in for a full disk: 100 bytes fit below 1024, the 3000 bytes of b.txt do not, and c.txt
  // would fit again, so only a stopped batch explains its absence. The hard limit stays as it was,
  // otherwise the old value could not be set again.
  limit.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  RecoverWithHooks(f.ws, ui, nullptr, [&](int64_t index, RecoverResult, const std::string&) {
    done.push_back(index);
  });
  // The limit holds for the whole process, so it goes back before anything else is checked, and
  // before the signal's old handling returns.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  // The file that failed is still reported to the hook; the one after it is not.
  EXPECT_EQ(done, (std::vector<int64_t>{a, b}));
  EXPECT_EQ(ui.Texts(),
            (std::vector<std::string>{T(TextId::kDiskFull), kRecoveredTo + f.Target()}));
  EXPECT_EQ(FolderEntryCount(f.Target()), 2u) << "the third file is not touched";
  ExpectRestored();
}

TEST_F(Batch, KeepPathsHook) {
  int64_t a = f.AddFile("a.txt", 5, 10);
  ui.selection = {a};
  std::string written;
  Attach();
  // Folder names run from the outermost inwards, and the missing ones are created on the way.
  RecoverWithHooks(
      f.ws, ui,
      [](int64_t) {
        return std::vector<OutputFolder>{{"D1"}, {"D2"}};
      },
      [&](int64_t, RecoverResult, const std::string& out) { written = out; });
  EXPECT_EQ(written, f.Target() + "/D1/D2/a.txt");
  EXPECT_EQ(ReadFileBytes(written), f.ClusterBytes({5}, 10));
}

TEST(RecoverSummary, BoxesInTheirOrder) {
  const std::string t = "/mnt/out";
  const std::string e60 =
      std::string("错误 60: 由于一些文件数据已损坏, 部分文件无法恢复. 请发送该信息到 ") +
      "support@trovanto.example.";
  // The outcomes as the numbers the command line prints, -1 for a folder.
  constexpr int kFolder = -1;
  struct Case {
    std::vector<int> outcomes;
    std::vector<std::string> texts;
  };
  // Boxes come in a fixed order, not in that of the outcomes, and a flag raised twice shows once.
  // One outcome can raise several: 206 is base 6, which gives the boxes for an unrecoverable file
  // and for unread sectors, plus add-on 200 for the default extension. The bases 3, 20 and 21 show
  // nothing.
  const std::vector<Case> cases = {
      {{1}, {"文件被恢复到:\n" + t}},
      {{116},
       {"一些文件名似乎是无效的. 这些文件将无法恢复.",
        "一些文件在恢复后将使用默认的文件名 TVX_????."}},
      {{kFolder, kFolder}, {"无法恢复目录. 请选择该目录中包含的文件."}},
      {{1, 12, 1}, {"文件无法保存. 磁盘满了?", "文件被恢复到:\n" + t}},
      {{1, 8, kFolder}, {"无法保存到:\n" + t + "\n\n请选择一个有效的路径.", "文件被恢复到:\n" + t}},
      {{3, 20, 21}, {}},
      // Every flag at once, in the order of the boxes.
      {{60, 6, 331, 230, 41, 32, 16, 14, 10, 2, kFolder, 101, 30},
       {"文件被恢复到:\n" + t, "无法恢复目录. 请选择该目录中包含的文件.",
        "相同名称的文件已存在于\n" + t, "一些存在碎片的文件将无法完全恢复.",
        "一些文件名似乎是无效的. 这些文件将无法恢复.", "文件系统错误. 这里的文件将无法恢复.",
        "一些文件所使用的磁盘空间已经被分配.", "一些文件无法恢复.", "仍未支持已压缩的文件.",
        "仍未支持恢复已加密的文件.", "仍未支持恢复稀疏的文件.", e60, "无法从磁盘读取一些扇区.",
        "一些文件在恢复后将使用默认的文件扩展名 TVX.",
        "一些文件在恢复后将使用默认的文件名 TVX_????."}},
      {{2}, {"一些文件所使用的磁盘空间已经被分配.", "一些文件无法恢复."}},
      {{206},
       {"一些文件无法恢复.", "无法从磁盘读取一些扇区.",
        "一些文件在恢复后将使用默认的文件扩展名 TVX."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.outcomes));
    std::vector<BatchOutcome> outcomes;
    // Splits a printed number into its parts: 331 gives base 31 and add-on 300, 116 gives base 16
    // and add-on 100. The folder marker has to be caught first, as -1 is no such sum.
    for (int code : c.outcomes) {
      if (code == kFolder)
        outcomes.push_back(kFolderOutcome);
      else
        outcomes.push_back(RecoverResult{static_cast<RecoverBase>(code % 100),
                                         static_cast<NameAddOn>(code / 100 * 100)});
    }
    EXPECT_EQ(BatchTexts(outcomes, t), c.texts);
  }
  EXPECT_EQ(
      (RecoverResult{RecoverBase::kNoOutputName, NameAddOn::kNumberedNameAndExtension}).Code(),
      316);
}

TEST(VolumeUnchanged, ComparesTheBootSectorsTotal) {
  struct Case {
    const char* osFsName;
    const Engine* engine;
    int offset;
    int width;
    bool equal;
  };
  // Each row puts the same total where that kind of boot sector keeps it: 2 bytes at 19 or 4 bytes
  // at 32 for FAT, 8 bytes at 40 for NTFS. The last row has no engine to read a total with, and
  // that counts as changed.
  for (const Case& c :
       std::vector<Case>{{"FAT32", &FatFileSystem(), 32, 4, true},
                         {"FAT", &FatFileSystem(), 19, 2, true},
                         {"FAT", &FatFileSystem(), 32, 4, true} /* the 16-bit count is 0 */,
                         {"NTFS", &NtfsFileSystem(), 40, 8, true},
                         {"NTFS", &NtfsFileSystem(), 40, 8, false},
                         {"ext4", nullptr, 32, 4, false}}) {
    SCOPED_TRACE(std::string(c.osFsName) + " " + std::to_string(c.offset));
    FatFixture f;
    std::vector<uint8_t>& b = f.Bytes();
    // Clears the fixture's own counts. The third row depends on it: the 16-bit count must read 0
    // for the 32-bit one to be used.
    std::fill(b.begin(), b.begin() + 512, 0);
    const uint64_t total = 0x1234;
    // Written low byte first: 0x1234 becomes 34 12, followed by zeros up to the field's width.
    for (int k = 0; k < c.width; ++k) b[c.offset + k] = static_cast<uint8_t>(total >> (8 * k));
    f.Attach();
    VolumeInfo& v = f.Volume();
    v.osFsName = c.osFsName;
    v.engine = c.engine;
    // Each volume holds the geometry of its own engine.
    if (c.engine == &NtfsFileSystem()) {
      ntfs::NtfsGeometry g;
      g.totalSectors = c.equal ? total : total + 1;
      ntfs::SetNtfsGeometry(v, g);
    } else {
      f.ChangeAttachedGeometry(
          [&](FatGeometry& g) { g.totalSectors = static_cast<uint32_t>(total); });
    }
    EXPECT_EQ(VolumeUnchanged(f.ws.Scan()), c.equal);
  }
  FatFixture f;
  f.Attach();
  // Here nothing on the volume differs, but the drive cannot be opened, and a volume that cannot
  // be compared must not pass as unchanged.
  f.ws.driveRegistry.SetDriveOpenError(f.Letter(), EIO);
  EXPECT_FALSE(VolumeUnchanged(f.ws.Scan()));
}

}  // namespace
}  // namespace tvo
