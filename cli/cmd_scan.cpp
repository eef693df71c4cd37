// trovanto-cli scan: the records of FoundEntryTable after a scan, as text or JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/scan_session.h"
#include "control/folder_list.h"
#include "scan/document.h"

namespace tvo::cli {

namespace {

int RunScan(const std::vector<std::string>& args);

const Command kScan{
    "scan", "SOURCE [--partition N] [--no-second-scan] [--no-long-names] [--oem-codepage N] [--json]",
    "scans SOURCE for deleted files and prints every record found, in table order", RunScan};
RegisterCommand g_register(kScan);

// The list's condition text: deleted files only.
std::string ListCondition(const FoundEntry& e, const std::string& fsName) {
  return e.kind == kKindDeletedFile ? ConditionText(e, fsName) : std::string();
}

std::string TextLine(int64_t index, const FoundEntry& e, const std::string& path,
                     const std::string& fsName) {
  const uint64_t start = IsFatName(fsName) || IsExfatName(fsName) ? e.startCluster : e.startSector;
  char head[96];
  std::snprintf(head, sizeof head, "%" PRId64 "\t%d\t%d\t", index, e.depth, e.kind);
  std::string line = head;
  line += ListCondition(e, fsName);
  line += '\t';
  line += EscapeControlBytes(std::string(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText)));
  line += '\t';
  line += std::to_string(start);
  line += '\t';
  line += EscapeControlBytes(path);
  return line;
}

std::string JsonLine(int64_t index, const FoundEntry& e, const std::string& path,
                     const std::string& fsName) {
  JsonObject o;
  o.Add("index", index)
      .Add("depth", e.depth)
      .Add("kind", e.kind)
      .Add("name", EntryName(e))
      .Add("path", path)
      .Add("fileSize", e.fileSize)
      .Add("sizeText", std::string(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText)))
      .Add("startCluster", e.startCluster)
      .Add("startSector", e.startSector)
      .Add("attributes", static_cast<unsigned>(e.attributes))
      .Add("conditionFair", static_cast<unsigned>(e.conditionFair))
      .Add("condition", ListCondition(e, fsName))
      .Add("ntfsDataFlags", static_cast<unsigned>(e.ntfsDataFlags))
      .Add("ntfsResident", e.ntfsResident)
      .Add("orphaned", e.orphaned)
      .Add("mftRecordNumber", e.mftRecordNumber)
      .Add("volumeIndex", e.volumeIndex);
  return o.Str();
}

int RunScan(const std::vector<std::string>& args) {
  ScanOptions options;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    int r = ParseScanOption(args, &i, &options, &error);
    if (r < 0) return UsageError(kScan, error);
    if (r > 0) continue;
    if (args[i] == "--json") {
      json = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError(kScan, "unknown option " + args[i]);
    } else if (options.source.empty()) {
      options.source = args[i];
    } else {
      return UsageError(kScan, "more than one SOURCE");
    }
  }
  if (options.source.empty()) return UsageError(kScan, "SOURCE is missing");

  ScanSession session;
  int rc = RunScanSession(options, &session);
  if (rc != kExitOk) return rc;

  FoundEntryTable& table = GetScanDocument()->Entries();
  std::lock_guard lock(table.Mutex());
  const std::vector<std::string> paths = EntryPaths(table);
  std::string out;
  for (int64_t i = 0; i < table.GetSize(); ++i) {
    const FoundEntry& e = table[i];
    out += json ? JsonLine(i, e, paths[static_cast<size_t>(i)], session.fsName)
                : TextLine(i, e, paths[static_cast<size_t>(i)], session.fsName);
    out += '\n';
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
