// trovanto-cli recover: scans SOURCE as `scan` does, then runs the recover batch on
// the chosen records with DIR as the target folder, through the same command as
// the window's button.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/scan_session.h"
#include "control/folder_list.h"
#include "control/result_texts.h"
#include "control/scan_control.h"
#include "os/file_times.h"
#include "os/output_files.h"
#include "recovery/path_pattern.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "recovery/sha256.h"
#include "texts/catalog.h"

namespace tvo::cli {

namespace {

// Declared ahead because kRecover holds its address and the parser and the body pass kRecover to
// UsageError.
int RunRecover(const std::vector<std::string>& args);

const Command kRecover{
    "recover",
    "SOURCE --to DIR (--all | INDEX... | --match GLOB...) [--good-only] [--dry-run] "
    "[--report FILE|-] [--keep-paths] [--partition N] [--no-second-scan] [--no-long-names] "
    "[--oem-codepage N] [--json] [--quiet]",
    "scans SOURCE, then recovers the deleted files chosen (by the index that `scan` prints, "
    "by a pattern on their path, or --all of them) into DIR, which must lie on another drive",
    RunRecover};
RegisterCommand g_register(kRecover);

// The target folder holds at most 399 bytes.
constexpr size_t kMaxTargetBytes = 399;

// The batch's boxes on the command line: kept to be printed after the per-file
// lines.
class BoxRecorder : public IScanUi {
 public:
  // Keeps a reference, so base must outlive the recorder. The dialog and selection calls answer
  // "cancelled" and "nothing", because RunRecover hands its target and records to the batch
  // through RecoverCommand's callbacks.
  explicit BoxRecorder(IScanUi& base) : base_(base) {}
  ITreeSurface& Tree() override { return base_.Tree(); }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string& text, MsgIcon) override { boxes_.push_back(text); }
  void SetWindowTitle(const std::string&) override {}
  bool RunTargetFolderDialog(std::string&) override { return false; }
  std::vector<int64_t> SelectedEntryIndices() override { return {}; }

  const std::vector<std::string>& Boxes() const { return boxes_; }

 private:
  IScanUi& base_;
  std::vector<std::string> boxes_;
};

// The checks of the target folder dialog's OK on target: not on the scanned drive,
// no doubled separator at the end, and the missing folders created one level at a
// time. The command line cannot ask again, so a refusal (a box) cancels.
bool AcceptTarget(IScanUi& ui, const TargetDriveCheck& targetCheck, const std::string& target,
                  char letter) {
  auto refuse = [&ui](const std::string& text) {
    ui.MessageBox(text, MsgIcon::kWarning);
    return false;
  };
  // Comes before any mkdir, so that a target on the scanned drive is refused before a folder is
  // written there.
  if (const TargetRefusal why = targetCheck.Why(target, letter); why != TargetRefusal::kNone)
    return refuse(TargetRefusalText(why));
  std::string path = target;
  // One separator at the end is dropped and a second refused: "/out/" becomes "/out", "/out//"
  // gets the box. The size test keeps "/" itself whole.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.size() > 1 && path.back() == '/')
    return refuse(std::string(texts::Get(TextId::kInvalidPath)));
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  std::string made;
  size_t pos = 0;
  // Each round cuts path at the next separator: "/mnt/a/b" gives "", "/mnt", "/mnt/a" and
  // "/mnt/a/b". In the last round next is path.size(), so pos passes the end and the loop stops.
  while (pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    made = path.substr(0, next);
    pos = next + 1;
    // Skips the empty piece before the leading "/", a piece that ends in "/" because of a doubled
    // separator inside the path, and levels that exist.
    if (made.empty() || made.back() == '/' || stat(made.c_str(), &st) == 0) continue;
    // When a level fails, the ones made before it stay.
    if (mkdir(made.c_str(), 0755) != 0)
      return refuse(texts::Format(TextId::kCannotMakeFolder, {made}));
  }
  return true;
}

// Eighteen digits at most stay below the int64_t limit of about 9.2e18, so stoll can't throw. A
// minus sign is no digit, so an index is never negative and SelectRecords checks just the upper
// bound.
bool ParseIndex(const std::string& s, int64_t* out) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  *out = std::stoll(s);
  return true;
}

// Returns "" when the working folder can't be read, which RunRecover reports as a usage error. In
// /home/u, "out" becomes /home/u/out; in "/", it becomes "/out" without a doubled separator. "."
// and ".." are left in the path.
std::string AbsoluteTarget(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return {};
  std::string base = cwd;
  return base == "/" ? "/" + dir : base + "/" + dir;
}

// The folders of the record's path below the drive's root, each a safe name: one
// that holds "/" or is "." or ".." becomes "TVX_" and its record's index.
std::vector<OutputFolder> FolderPathOf(FoundEntryTable& table, int64_t index) {
  // Takes the table's lock itself, so callers must not already hold it; PrintDryRun ends its own
  // locked block first.
  std::lock_guard lock(table.Mutex());
  std::vector<OutputFolder> folders;
  for (int64_t p : table.Ancestors(index)) {
    std::string name = EntryName(table.GetAt(p));
    // The index keeps replaced names apart: record 42 named ".." becomes TVX_42. The name is
    // tested before it is moved into the list.
    if (!IsSafeComponent(name)) name = "TVX_" + std::to_string(p);
    folders.push_back({std::move(name), p});
  }
  return folders;
}

// One finished record of the batch, added by onFileDone. bytes and sha256 are filled only when a
// report is wanted and the written file could be read back; otherwise they keep 0 and "".
struct FileOutcome {
  int64_t index;
  RecoverResult result;
  std::string output;
  uint64_t bytes = 0;
  std::string sha256;  // "" when no file was written
};

// The size and SHA-256 of the file at path as it now lies on the target, read
// without changing its access time, through buf (one for the whole batch).
bool HashWrittenFile(const std::string& path, std::vector<uint8_t>& buf, uint64_t* bytes,
                     std::string* hex) {
  bool restoreAccess = false;
  // Linux refuses O_NOATIME with EPERM to a user who doesn't own the file, so the second try opens
  // without it and the access time is put back by hand. O_NOFOLLOW makes a symlink at path fail.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) {
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    restoreAccess = true;
  }
  if (fd < 0) return false;
  struct stat st {};
  // The fstat must come before the first read, since st_atim is the access time to restore.
  // Anything but a regular file is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  Sha256 sha;
  uint64_t total = 0;
  bool ok = true;
  for (;;) {
    // buf must not be empty: a read of 0 bytes returns 0, which would look like the end of the
    // file. A read interrupted by a signal is tried again.
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    sha.Update(buf.data(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  // Done after a failed read too. UTIME_OMIT leaves the modification time as it is.
  if (restoreAccess) {
    const timespec times[2] = {st.st_atim, {0, UTIME_OMIT}};
    futimens(fd, times);
  }
  ::close(fd);
  // The outputs are set only below this test, so a failure leaves the caller's size and hash
  // untouched and never gives the hash of half a file.
  if (!ok) return false;
  *bytes = total;
  *hex = sha.FinalHex();
  return true;
}

// The parsed command line. ParseRecoverArgs leaves it with a source, a folder and either all or at
// least one index or pattern, never both; the later steps count on that.
struct RecoverArgs {
  ScanOptions options;
  std::string dir;
  bool haveDir = false, all = false, keepPaths = false, json = false;
  bool goodOnly = false, dryRun = false;
  std::vector<int64_t> indices;
  std::vector<std::string> patterns;
  bool haveReport = false;
  std::string report;  // "-": stdout
};

int ParseRecoverArgs(const std::vector<std::string>& args, RecoverArgs* a) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    // The options shared with `scan` are tried first. i goes by pointer so that the helper can
    // step over an option's value; kNo leaves the argument to the tests below.
    const OptionTaken r = ParseScanOption(args, &i, &a->options, &error);
    if (r == OptionTaken::kBad) return UsageError(kRecover, error);
    if (r == OptionTaken::kYes) continue;
    const std::string& arg = args[i];
    // The option's value, which may not be empty.
    auto value = [&](std::string* out) {
      // Moves i onto the value, so the loop doesn't read it again as an argument. At the end of
      // args it returns false and leaves i alone.
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return !out->empty();
    };
    if (arg == "--to") {
      if (!value(&a->dir)) return UsageError(kRecover, "--to needs a folder");
      a->haveDir = true;
    } else if (arg == "--match") {
      std::string pattern;
      if (!value(&pattern)) return UsageError(kRecover, "--match needs a pattern");
      a->patterns.push_back(pattern);
    } else if (arg == "--report") {
      if (!value(&a->report)) return UsageError(kRecover, "--report needs a file or -");
      a->haveReport = true;
    } else if (arg == "--all") {
      a->all = true;
    } else if (arg == "--keep-paths") {
      a->keepPaths = true;
    } else if (arg == "--json") {
      a->json = true;
    } else if (arg == "--good-only") {
      a->goodOnly = true;
    } else if (arg == "--dry-run") {
      a->dryRun = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(kRecover, "unknown option " + arg);
    } else if (a->options.source.empty()) {
      // The first plain argument is the source and later ones must be indices: "disk.img 3 7"
      // scans disk.img and selects records 3 and 7. A source named 3 therefore has to come first.
      a->options.source = arg;
    } else {
      int64_t index = 0;
      if (!ParseIndex(arg, &index)) return UsageError(kRecover, "not a record index: " + arg);
      a->indices.push_back(index);
    }
  }
  if (a->options.source.empty()) return UsageError(kRecover, "SOURCE is missing");
  if (!a->haveDir || a->dir.empty()) return UsageError(kRecover, "--to DIR is missing");
  const bool chosen = !a->indices.empty() || !a->patterns.empty();
  // Equal means both or neither: --all together with an index is refused, and so is a command line
  // that selects nothing.
  if (a->all == chosen)
    return UsageError(kRecover, "give either --all or record indices and --match patterns");
  if (a->dryRun && a->haveReport)
    return UsageError(kRecover, "--dry-run writes nothing, a report neither");
  return kExitOk;
}

// Without an engine there is no condition to ask for, so every deleted file counts as good. The
// kind is tested first, so ConditionOf is asked about deleted files only.
bool IsGoodFile(const FoundEntry& e, const Engine* engine) {
  return e.kind == kKindDeletedFile && (!engine || engine->ConditionOf(e) == Condition::kGood);
}

// The records to recover, in the order asked for: the indices as given, then the
// files that a pattern matches, in table order. Exit 2 (with the reason on
// stderr) for an index outside the table, or an index or pattern that selects
// nothing.
int SelectRecords(FoundEntryTable& table, const RecoverArgs& a,
                  const std::vector<std::string>& paths, const Engine* engine,
                  std::vector<int64_t>* selection) {
  // Held until the return, so n and the references into the table stay valid through the checks
  // and loops.
  std::lock_guard lock(table.Mutex());
  const int64_t n = table.GetSize();
  std::set<int64_t> taken;
  for (int64_t index : a.indices) {
    // With 10 records the valid indices are 0 to 9, and 10 ends the command before anything is
    // recovered.
    if (index >= n) {
      std::fprintf(stderr, "trovanto-cli: no record %" PRId64 " in the table (0 to %" PRId64 ")\n",
                   index, n - 1);
      return kExitUsage;
    }
    if (a.goodOnly && !IsGoodFile(table[index], engine)) {
      std::fprintf(
          stderr, "trovanto-cli: record %" PRId64 " is not a deleted file in good condition (%s)\n",
          index, ConditionText(Condition::kGood).c_str());
      return kExitUsage;
    }
    // An index given twice is selected once, at its first place. The same set keeps a file that is
    // both named by index and matched by a pattern from being recovered twice.
    if (taken.insert(index).second) selection->push_back(index);
  }
  // Argument parsing rules out indices and patterns beside --all, so nothing is left to merge.
  // Finding no deleted file is no error here, unlike a pattern without a match.
  if (a.all) {
    for (int64_t i = 0; i < n; ++i)
      if (table[i].kind == kKindDeletedFile && (!a.goodOnly || IsGoodFile(table[i], engine)))
        selection->push_back(i);
    return kExitOk;
  }
  std::vector<PathPattern> patterns(a.patterns.begin(), a.patterns.end());
  std::vector<bool> used(patterns.size(), false);
  for (int64_t i = 0; i < n && !patterns.empty(); ++i) {
    const FoundEntry& e = table[i];
    // Patterns reach only deleted files that aren't internal records, whereas an index, without
    // --good-only, may name a record of another kind, a folder included.
    if (e.kind != kKindDeletedFile || IsInternalRecord(e, i)) continue;
    if (a.goodOnly && !IsGoodFile(e, engine)) continue;
    bool match = false;
    // No early exit after a match: each pattern has to be tried on the file, or one that matches
    // only files already caught by an earlier pattern would be reported as unmatched.
    for (size_t k = 0; k < patterns.size(); ++k)
      if (patterns[k].Matches(paths[static_cast<size_t>(i)])) used[k] = match = true;
    if (match && taken.insert(i).second) selection->push_back(i);
  }
  // used is set even when an index had already taken the file, so such a pattern isn't an error.
  for (size_t k = 0; k < patterns.size(); ++k) {
    if (used[k]) continue;
    std::fprintf(stderr, "trovanto-cli: no deleted file%s matches %s\n",
                 a.goodOnly ? " in good condition" : "", patterns[k].Text().c_str());
    return kExitUsage;
  }
  return kExitOk;
}

// --dry-run: the file each selected record would become, the target left as it is.
int PrintDryRun(Workspace& ws, const RecoverArgs& a, const std::string& target, char letter,
                const std::vector<int64_t>& selection, const std::vector<std::string>& paths,
                const Engine* engine) {
  if (ws.targetCheck.OnScannedDrive(target, letter)) {
    std::fprintf(stderr, "%s\n", std::string(texts::Get(TextId::kSameDrive)).c_str());
    return kExitFailed;
  }
  FoundEntryTable& table = ws.Entries();
  std::string out;
  for (int64_t index : selection) {
    // Copied in a short locked block, so that FolderPathOf can take the same lock below.
    FoundEntry e;
    {
      std::lock_guard lock(table.Mutex());
      e = table.GetAt(index);
    }
    // A folder record becomes no file: output stays empty and is printed as null in JSON or as an
    // empty last column.
    const bool folder = e.kind == kKindFolder || e.kind == kKindDeletedFolder;
    std::string output;
    if (!folder) {
      std::string folderPath = target;
      if (a.keepPaths)
        for (const OutputFolder& f : FolderPathOf(table, index))
          folderPath = JoinPath(folderPath, f.name);
      std::string name = EntryName(e);
      // A leading "?" is shown as "_": "?EPORT.TXT" is listed as "_EPORT.TXT".
      if (!name.empty() && name[0] == '?') name[0] = '_';
      // A name that would leave the folder takes a default name, found only by
      // creating files.
      output = JoinPath(folderPath, IsSafeComponent(name) ? name : "TVX_????");
    }
    const std::string& path = paths[static_cast<size_t>(index)];
    const std::string condition = e.kind == kKindDeletedFile ? ConditionText(e, engine) : "";
    if (a.json) {
      JsonObject o;
      o.Add("index", index).Add("path", path).Add("size", e.fileSize).Add("condition", condition);
      if (folder)
        o.AddNull("output");
      else
        o.Add("output", output);
      out += o.Str();
    } else {
      out += std::to_string(index) + "\t" + EscapeControlBytes(path) + "\t" +
             std::to_string(e.fileSize) + "\t" + condition + "\t" + EscapeControlBytes(output);
    }
    out += '\n';
  }
  // The lines are gathered and written in one go; the flush brings a write error, such as a closed
  // pipe or a full disk, into the exit code.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

// The report file, created new (never over a file, never through a symlink, never
// on the scanned drive); stdout for "-". nullptr with the reason on stderr.
FILE* OpenReport(const TargetDriveCheck& targetCheck, const std::string& report, char letter) {
  if (report == "-") return stdout;
  const std::string path = AbsoluteTarget(report);
  // "/tmp/r.txt" gives the folder "/tmp". For "/r.txt" the last separator is at 0, and the minimum
  // of 1 keeps "/" and not an empty name.
  const std::string folder = path.substr(0, std::max<size_t>(1, path.find_last_of('/')));
  if (targetCheck.OnScannedDrive(folder, letter)) {
    std::fprintf(stderr, "trovanto-cli: %s\n%s\n", report.c_str(),
                 std::string(texts::Get(TextId::kSameDrive)).c_str());
    return nullptr;
  }
  int err = 0;
  const int fd = CreateNewFile(AT_FDCWD, path, &err);
  if (fd < 0) {
    std::fprintf(stderr, "trovanto-cli: the report %s cannot be created: %s\n", report.c_str(),
                 std::strerror(err));
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  // Once fdopen succeeds the stream owns fd and fclose closes it; on failure fd is still ours to
  // close.
  if (!f) ::close(fd);
  return f;
}

// Writes the same keys for each record, with null where there is no value, so a reader needn't
// test for missing keys. o is null for a selected record that the batch never finished: its result
// is null and bytesWritten 0.
std::string ReportLine(const FoundEntry& e, int64_t index, const std::string& path,
                       const Engine* engine, const FileOutcome* o) {
  JsonObject obj;
  obj.Add("index", index).Add("path", path).Add("size", e.fileSize);
  obj.Add("condition", e.kind == kKindDeletedFile ? ConditionText(e, engine) : "");
  if (o)
    obj.Add("result", o->result.Code());
  else
    obj.AddNull("result");
  if (o && !o->output.empty())
    obj.Add("output", o->output);
  else
    obj.AddNull("output");
  obj.Add("bytesWritten", o ? o->bytes : 0);
  if (o && !o->sha256.empty())
    obj.Add("sha256", o->sha256);
  else
    obj.AddNull("sha256");
  if (e.modified.known)
    obj.Add("modified", FormatFileTimeUtc(e.modified));
  else
    obj.AddNull("modified");
  return obj.Str();
}

// Arguments and the target's length are checked before the scan, the selection and the report file
// before the batch, so that a mistake shows up before the longer step and before any recovered
// file is written.
int RunRecover(const std::vector<std::string>& args) {
  RecoverArgs a;
  if (int rc = ParseRecoverArgs(args, &a); rc != kExitOk) return rc;
  const std::string target = AbsoluteTarget(a.dir);
  if (target.empty()) return UsageError(kRecover, "the working folder cannot be read");
  // Measured on the absolute path, so a short relative name in a deep working folder can still be
  // too long.
  if (target.size() > kMaxTargetBytes)
    return UsageError(kRecover, "the target folder's path is longer than 399 bytes");

  ScanSession session;
  if (RunScanSession(a.options, &session) != kExitOk) return kExitUsage;

  Workspace& ws = session.workspace;
  FoundEntryTable& table = ws.Entries();
  std::vector<std::string> paths;
  {
    // Taken once after the scan; paths[i] belongs to record i, which is how SelectRecords and the
    // printed lines look them up.
    std::lock_guard lock(table.Mutex());
    paths = EntryPaths(table);
  }
  std::vector<int64_t> selection;
  if (int rc = SelectRecords(table, a, paths, session.engine, &selection); rc != kExitOk) return rc;
  if (a.dryRun) return PrintDryRun(ws, a, target, session.letter, selection, paths, session.engine);

  FILE* report = nullptr;
  // Opened after the selection is known to be valid, so a refused command leaves no empty report
  // behind, and before the batch, so nothing is recovered when the report can't be created.
  if (a.haveReport && !(report = OpenReport(ws.targetCheck, a.report, session.letter)))
    return kExitUsage;

  BoxRecorder ui(ws.Ui());
  std::vector<FileOutcome> outcomes;
  // One megabyte, shared by all files. Without a report it stays empty, and onFileDone then never
  // calls HashWrittenFile.
  std::vector<uint8_t> hashBuffer(report ? size_t{1} << 20 : 0);
  RecoverCommand command;
  command.selection = [&selection] { return selection; };
  // The batch gets the target given on the command line; false from AcceptTarget cancels it, and
  // the reason waits in ui's boxes.
  command.chooseTarget = [&](std::string& folder) {
    folder = target;
    return AcceptTarget(ui, ws.targetCheck, target, session.letter);
  };
  // Left unset without --keep-paths. The batch calls it per record, and FolderPathOf locks the
  // table on each call.
  if (a.keepPaths)
    command.subFolderOf = [&table](int64_t index) { return FolderPathOf(table, index); };
  // A file that can't be read back only costs its size and hash in the report; the batch's result
  // for it stands.
  command.onFileDone = [&](int64_t index, RecoverResult result, const std::string& output) {
    FileOutcome o{index, result, output};
    if (report && !output.empty() && !HashWrittenFile(output, hashBuffer, &o.bytes, &o.sha256))
      std::fprintf(stderr, "trovanto-cli: %s cannot be read back for the report\n",
                   EscapeControlBytes(output).c_str());
    outcomes.push_back(std::move(o));
  };
  // The callbacks hold references to locals of this function, and outcomes is read right after the
  // call, so the batch must be finished when it returns.
  RecoverSelection(ws, ui, command);

  std::string out;
  for (const FileOutcome& o : outcomes) {
    const std::string& path = paths[static_cast<size_t>(o.index)];
    if (a.json) {
      JsonObject obj;
      obj.Add("index", o.index).Add("path", path).Add("result", o.result.Code());
      obj.Add("base", static_cast<int>(o.result.base))
          .Add("addOn", static_cast<int>(o.result.addOn));
      if (o.output.empty())
        obj.AddNull("output");
      else
        obj.Add("output", o.output);
      out += obj.Str();
    } else {
      out += std::to_string(o.index) + "\t" + EscapeControlBytes(path) + "\t" +
             std::to_string(o.result.Code()) + "\t" + EscapeControlBytes(o.output);
    }
    out += '\n';
  }
  // With --report -, stdout carries the report alone.
  if (report != stdout) std::fwrite(out.data(), 1, out.size(), stdout);
  bool written = std::fflush(stdout) == 0;

  if (report) {
    std::map<int64_t, const FileOutcome*> byIndex;
    // The pointers stay valid because outcomes no longer grows.
    for (const FileOutcome& o : outcomes) byIndex[o.index] = &o;
    std::string lines;
    // Runs over the selection, not the outcomes, so the report has one line per chosen record in
    // the order asked for, even after a cancelled batch.
    for (int64_t index : selection) {
      FoundEntry e;
      {
        std::lock_guard lock(table.Mutex());
        e = table.GetAt(index);
      }
      const auto it = byIndex.find(index);
      lines += ReportLine(e, index, paths[static_cast<size_t>(index)], session.engine,
                          it == byIndex.end() ? nullptr : it->second);
      lines += '\n';
    }
    // A short count marks the report as incomplete, but the stream is still flushed or closed
    // below.
    if (std::fwrite(lines.data(), 1, lines.size(), report) != lines.size()) written = false;
    if (report == stdout) {
      // stdout is flushed and not closed, since it isn't ours. For a file, fclose writes the last
      // buffered bytes, so its result can be the first sign of a full disk.
      if (std::fflush(stdout) != 0) written = false;
    } else if (std::fclose(report) != 0) {
      written = false;
    }
    if (!written) std::fprintf(stderr, "trovanto-cli: the report could not be written in full\n");
  }
  for (const std::string& box : ui.Boxes()) std::fprintf(stderr, "%s\n", box.c_str());

  // Every record asked for must have ended as a file written in full.
  bool allRecovered = written && outcomes.size() == selection.size();
  // A batch that stops early is caught by the count: 3 selected and 2 outcomes is a failure even
  // if both files are whole. With --all and no deleted file, 0 equals 0 and the command succeeds.
  for (const FileOutcome& o : outcomes)
    if (o.result.base != RecoverBase::kRecovered) allRecovered = false;
  return allRecovered ? kExitOk : kExitFailed;
}

}  // namespace

}  // namespace tvo::cli
