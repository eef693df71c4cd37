// trovanto-cli scan: the records of FoundEntryTable after a scan, as text or JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command.h"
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

void AppendJsonString(std::string* out, std::string_view s) {
  *out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          *out += buf;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
  *out += '"';
}

// The list's condition text: deleted files only.
std::string ListCondition(const FoundEntry& e, const std::string& fsName) {
  return e.kind == kKindDeletedFile ? ConditionText(e, fsName) : std::string();
}

std::string TextLine(int64_t index, const FoundEntry& e, const std::string& path,
                     const std::string& fsName) {
  const uint64_t start = IsFatName(fsName) ? e.startCluster : e.startSector;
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
  std::string o = "{\"index\":" + std::to_string(index);
  o += ",\"depth\":" + std::to_string(e.depth);
  o += ",\"kind\":" + std::to_string(e.kind);
  o += ",\"name\":";
  AppendJsonString(&o, EntryName(e));
  o += ",\"path\":";
  AppendJsonString(&o, path);
  o += ",\"fileSize\":" + std::to_string(e.fileSize);
  o += ",\"sizeText\":";
  AppendJsonString(&o, std::string(e.sizeText, strnlen(e.sizeText, sizeof e.sizeText)));
  o += ",\"startCluster\":" + std::to_string(e.startCluster);
  o += ",\"startSector\":" + std::to_string(e.startSector);
  o += ",\"attributes\":" + std::to_string(e.attributes);
  o += ",\"conditionFair\":" + std::to_string(e.conditionFair);
  o += ",\"condition\":";
  AppendJsonString(&o, ListCondition(e, fsName));
  o += ",\"ntfsDataFlags\":" + std::to_string(e.ntfsDataFlags);
  o += ",\"ntfsResident\":" + std::to_string(e.ntfsResident);
  o += ",\"orphaned\":" + std::to_string(e.orphaned);
  o += ",\"mftRecordNumber\":" + std::to_string(e.mftRecordNumber);
  o += ",\"volumeIndex\":" + std::to_string(e.volumeIndex);
  o += "}";
  return o;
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
