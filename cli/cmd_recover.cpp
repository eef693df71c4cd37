// trovanto-cli recover: scans SOURCE as `scan` does, then runs the recover batch on
// the chosen records with DIR as the target folder, through the same command as
// the window's button.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/scan_session.h"
#include "platform/output_files.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "scan/document.h"

namespace tvo::cli {

namespace {

int RunRecover(const std::vector<std::string>& args);

const Command kRecover{
    "recover",
    "SOURCE --to DIR (--all | INDEX...) [--keep-paths] [--partition N] [--no-second-scan] "
    "[--no-long-names] [--oem-codepage N] [--json]",
    "scans SOURCE, then recovers the deleted files of the records given (by the index that "
    "`scan` prints) or --all of them into DIR, which must lie on another drive",
    RunRecover};
RegisterCommand g_register(kRecover);

// m_szTargetFolder holds at most 399 bytes.
constexpr size_t kMaxTargetBytes = 399;

// The batch's user interface on the command line: the selection is the records
// asked for, the target folder dialog takes DIR through the dialog's checks, and
// the boxes are kept to be printed after the per-file lines.
class RecoverUi : public IScanUi {
 public:
  RecoverUi(IScanUi& base, std::vector<int64_t> selection, std::string target, char letter)
      : base_(base), selection_(std::move(selection)), target_(std::move(target)), letter_(letter) {}

  ITreeSurface& Tree() override { return base_.Tree(); }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string& text, MsgIcon) override { boxes_.push_back(text); }
  void SetDocumentTitle(const std::string&) override {}
  std::vector<int64_t> SelectedEntryIndices() override { return selection_; }
  void RunTargetFolderDialog() override;

  const std::vector<std::string>& Boxes() const { return boxes_; }

 private:
  void Refuse(const std::string& text) {
    MessageBox(text, MsgIcon::kWarning);
    GetScanDocument()->m_bTargetDialogCancelled = 1;
  }

  IScanUi& base_;
  std::vector<int64_t> selection_;
  std::string target_;
  char letter_;
  std::vector<std::string> boxes_;
};

// The checks of the dialog's OK: not on the scanned drive, no doubled separator at
// the end, and the missing folders created one level at a time. The command line
// cannot ask again, so a refusal cancels.
void RecoverUi::RunTargetFolderDialog() {
  CTvoDoc* doc = GetScanDocument();
  doc->m_szTargetFolder = target_;
  if (TargetOnScannedDrive(target_, letter_)) return Refuse("你无法保存该文件到它原来所在的驱动器.");
  std::string path = target_;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.size() > 1 && path.back() == '/') return Refuse("无效的路径.");
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return;
  std::string made;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    made = path.substr(0, next);
    pos = next + 1;
    if (made.empty() || made.back() == '/' || stat(made.c_str(), &st) == 0) continue;
    if (mkdir(made.c_str(), 0755) != 0) return Refuse("无法创建目录\n" + made);
  }
}

bool ParseIndex(const std::string& s, int64_t* out) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  *out = std::stoll(s);
  return true;
}

std::string AbsoluteTarget(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return {};
  std::string base = cwd;
  return base == "/" ? "/" + dir : base + "/" + dir;
}

// The folders of the record's path below the drive's root, each a safe name: one
// that holds "/" or is "." or ".." becomes "TVX_" and its record's index.
std::vector<OutputFolder> FolderPathOf(int64_t index) {
  FoundEntryTable& table = GetScanDocument()->Entries();
  std::lock_guard lock(table.Mutex());
  std::vector<OutputFolder> folders;
  for (int64_t p = table.ParentIndex(index); p > 0 && table.GetAt(p).depth >= 1;
       p = table.ParentIndex(p)) {
    std::string name = EntryName(table.GetAt(p));
    if (!IsSafeComponent(name)) name = "TVX_" + std::to_string(p);
    folders.push_back({std::move(name), p});
  }
  std::reverse(folders.begin(), folders.end());
  return folders;
}

struct FileOutcome {
  int64_t index;
  int result;
  std::string output;
};

int RunRecover(const std::vector<std::string>& args) {
  ScanOptions options;
  std::string dir;
  bool haveDir = false, all = false, keepPaths = false, json = false;
  std::vector<int64_t> indices;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    int r = ParseScanOption(args, &i, &options, &error);
    if (r < 0) return UsageError(kRecover, error);
    if (r > 0) continue;
    const std::string& a = args[i];
    if (a == "--to") {
      if (i + 1 >= args.size()) return UsageError(kRecover, "--to needs a folder");
      dir = args[++i];
      haveDir = true;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--keep-paths") {
      keepPaths = true;
    } else if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError(kRecover, "unknown option " + a);
    } else if (options.source.empty()) {
      options.source = a;
    } else {
      int64_t index = 0;
      if (!ParseIndex(a, &index)) return UsageError(kRecover, "not a record index: " + a);
      indices.push_back(index);
    }
  }
  if (options.source.empty()) return UsageError(kRecover, "SOURCE is missing");
  if (!haveDir || dir.empty()) return UsageError(kRecover, "--to DIR is missing");
  if (all == !indices.empty()) return UsageError(kRecover, "give either --all or record indices");
  const std::string target = AbsoluteTarget(dir);
  if (target.empty()) return UsageError(kRecover, "the working folder cannot be read");
  if (target.size() > kMaxTargetBytes)
    return UsageError(kRecover, "the target folder's path is longer than 399 bytes");

  ScanSession session;
  if (RunScanSession(options, &session) != kExitOk) return kExitUsage;

  CTvoDoc* doc = GetScanDocument();
  FoundEntryTable& table = doc->Entries();
  std::vector<std::string> paths;
  {
    std::lock_guard lock(table.Mutex());
    paths = EntryPaths(table);
    for (int64_t index : indices) {
      if (index >= table.GetSize()) {
        std::fprintf(stderr, "trovanto-cli: no record %" PRId64 " in the table (0 to %" PRId64 ")\n",
                     index, table.GetSize() - 1);
        return kExitUsage;
      }
    }
    if (all)
      for (int64_t i = 0; i < table.GetSize(); ++i)
        if (table[i].kind == kKindDeletedFile) indices.push_back(i);
  }

  IScanUi& base = doc->Ui();
  RecoverUi ui(base, indices, target, session.letter);
  std::vector<FileOutcome> outcomes;
  RecoverBatchHooks hooks;
  if (keepPaths) hooks.subFolderOf = FolderPathOf;
  hooks.onFileDone = [&](int64_t index, int result, const std::string& output) {
    outcomes.push_back({index, result, output});
  };
  SetRecoverBatchHooks(hooks);
  doc->m_pUi = &ui;
  RecoverSelectedFiles();
  doc->m_pUi = &base;
  SetRecoverBatchHooks({});

  std::string out;
  for (const FileOutcome& o : outcomes) {
    const std::string& path = paths[static_cast<size_t>(o.index)];
    if (json) {
      JsonObject obj;
      obj.Add("index", o.index).Add("path", path).Add("result", o.result);
      obj.Add("base", ResultBase(o.result)).Add("addOn", ResultAddOn(o.result));
      if (o.output.empty())
        obj.AddNull("output");
      else
        obj.Add("output", o.output);
      out += obj.Str();
    } else {
      out += std::to_string(o.index) + "\t" + EscapeControlBytes(path) + "\t" +
             std::to_string(o.result) + "\t" + EscapeControlBytes(o.output);
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  const bool written = std::fflush(stdout) == 0;
  for (const std::string& box : ui.Boxes()) std::fprintf(stderr, "%s\n", box.c_str());

  // Every record asked for must have ended as a file written in full.
  bool allRecovered = written && outcomes.size() == indices.size();
  for (const FileOutcome& o : outcomes)
    if (ResultBase(o.result) != kRecovered) allRecovered = false;
  return allRecovered ? kExitOk : kExitFailed;
}

}  // namespace

}  // namespace tvo::cli
