// trovanto-cli scan: the records of FoundEntryTable after a scan, as text or JSON.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/scan_session.h"
#include "control/folder_list.h"
#include "os/file_times.h"

namespace tvo::cli {

namespace {

// Declared ahead of the body because kScan stores this function's address, while the body passes
// kScan back to UsageError.
int RunScan(const std::vector<std::string>& args);

const Command kScan{
    "scan",
    "SOURCE [--partition N] [--no-second-scan] [--no-long-names] [--oem-codepage N] [--json] "
    "[--all-records] [--quiet]",
    "scans SOURCE and lists the deleted files and folders found (--all-records: every record "
    "of the table)",
    RunScan};
// The constructor runs during static initialization, so the command is registered before main
// starts. kScan has to stay above it in this file.
RegisterCommand g_register(kScan);

// The list's condition text: deleted files only.
std::string ListCondition(const FoundEntry& e, const Engine* engine) {
  // Other kinds give an empty string, so the text column stays blank and the JSON key "condition"
  // is still written, as "".
  return e.kind == kKindDeletedFile ? ConditionText(e, engine) : std::string();
}

std::string SizeText(const FoundEntry& e) {
  // strnlen stops at the array's end, so a sizeText that fills its whole field without a NUL is
  // still read within bounds.
  return std::string(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText));
}

constexpr const char* kHeader = "index\tdepth\tkind\tcondition\tsize\tstart\tmodified\tpath";

// The longest 64-bit values, such as -9223372036854775808, take 20 characters, so 24 are enough
// and the error code of to_chars is not looked at. No terminating NUL is written; the end pointer
// gives the length.
void AppendNumber(std::string& out, auto value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// One line of the listing, appended to out. allRecords: the size column as the
// record holds it; otherwise only files show one (a folder's sizeText is a filler).
void AppendTextLine(std::string& out, int64_t index, const FoundEntry& e, const std::string& path,
                    const Engine* engine, bool allRecords) {
  // With an engine the start is the one it works out for the record; without one the stored
  // startSector is shown. JsonLine differs: it writes the stored startCluster and startSector as
  // they are.
  const uint64_t start = engine ? engine->StartOf(e) : e.startSector;
  AppendNumber(out, index);
  out += '\t';
  AppendNumber(out, e.depth);
  out += '\t';
  AppendNumber(out, e.kind);
  out += '\t';
  out += ListCondition(e, engine);
  out += '\t';
  if (allRecords || e.kind == kKindDeletedFile)
    AppendTerminalText(out, std::string_view(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText)));
  // The tab is written even when the size was left out, so a row keeps its eight columns. Tabs or
  // newlines inside a path cannot split a row, since AppendTerminalText writes control bytes as
  // \xNN.
  out += '\t';
  AppendNumber(out, start);
  out += '\t';
  AppendFileTimeLocal(out, e.modified);
  out += '\t';
  AppendTerminalText(out, path);
}

// An unknown time is written as null rather than left out, so the objects of a listing share the
// same keys.
void AddTime(JsonObject& o, std::string_view key, const FileTime& t) {
  if (t.known)
    o.Add(key, FormatFileTimeUtc(t));
  else
    o.AddNull(key);
}

std::string JsonLine(int64_t index, const FoundEntry& e, const std::string& path,
                     const Engine* engine) {
  // Without an engine the "ntfsResident" and "mftRecordNumber" values are those of a default
  // ListingFields.
  const ListingFields own = engine ? engine->ListingFieldsOf(e) : ListingFields{};
  JsonObject o;
  o.Add("index", index)
      .Add("depth", e.depth)
      .Add("kind", e.kind)
      .Add("name", EntryName(e))
      .Add("path", path)
      .Add("fileSize", e.fileSize)
      .Add("sizeText", SizeText(e))
      .Add("startCluster", e.startCluster)
      .Add("startSector", e.startSector)
      .Add("attributes", static_cast<unsigned>(e.attributes))
      .Add("conditionFair", static_cast<unsigned>(e.conditionFair))
      .Add("condition", ListCondition(e, engine))
      .Add("ntfsDataFlags", static_cast<unsigned>(e.dataFlags))
      .Add("ntfsResident", own.resident)
      .Add("orphaned", e.orphaned)
      .Add("mftRecordNumber", own.recordNumber)
      .Add("volumeIndex", e.volumeIndex);
  AddTime(o, "modified", e.modified);
  AddTime(o, "accessed", e.accessed);
  return o.Str();
}

int RunScan(const std::vector<std::string>& args) {
  ScanOptions options;
  bool json = false, allRecords = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    // The parser moves i to the last argument it used, and the loop's ++i then steps past it. For
    // "--partition 2 disk.img" i goes from 0 to 1 and the next round reads "disk.img"; for
    // "--partition=2" i stays at 0.
    const OptionTaken r = ParseScanOption(args, &i, &options, &error);
    if (r == OptionTaken::kBad) return UsageError(kScan, error);
    if (r == OptionTaken::kYes) continue;
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--all-records") {
      allRecords = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // A lone "-" does not get here, because the test asks for at least two characters; it is
      // taken as SOURCE.
      return UsageError(kScan, "unknown option " + args[i]);
    } else if (options.source.empty()) {
      options.source = args[i];
    } else {
      return UsageError(kScan, "more than one SOURCE");
    }
  }
  // An empty argument leaves source empty, so it also ends here as a missing SOURCE.
  if (options.source.empty()) return UsageError(kScan, "SOURCE is missing");

  ScanSession session;
  int rc = RunScanSession(options, &session);
  if (rc != kExitOk) return rc;

  FoundEntryTable& table = session.workspace.Entries();
  // Held until the function returns: the paths and the rows are matched by index, so the table
  // must not change between EntryPaths and the last row.
  std::lock_guard lock(table.Mutex());
  const std::vector<std::string> paths = EntryPaths(table);
  std::string out;
  // The header is for a reader at a terminal; output sent to a pipe or a file holds rows alone, as
  // does JSON.
  if (!json && isatty(STDOUT_FILENO) == 1) {
    out += kHeader;
    out += '\n';
  }
  for (int64_t i = 0; i < table.GetSize(); ++i) {
    const FoundEntry& e = table[i];
    // Skipped records still count: the index printed is the position in the table, so the listed
    // numbers can have gaps.
    if (!allRecords && IsInternalRecord(e, i)) continue;
    if (json)
      out += JsonLine(i, e, paths[static_cast<size_t>(i)], session.engine);
    else
      AppendTextLine(out, i, e, paths[static_cast<size_t>(i)], session.engine, allRecords);
    out += '\n';
    // Rows are gathered and written once more than 65536 bytes are waiting, which keeps memory
    // small on a long table without a write per row.
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

}  // namespace tvo::cli
