#include "cli/scan_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/command.h"
#include "cli/terminal_display.h"
#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "scan/document.h"
#include "volume/drive_table.h"

namespace tvo::cli {

namespace {

bool ParseNumber(const std::string& s, unsigned long max, unsigned long* out) {
  if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  unsigned long v = std::stoul(s);
  if (v > max) return false;
  *out = v;
  return true;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// The drive records of the source, in the order of their place in it.
std::vector<DriveRecord> RecordsOf(const std::string& source) {
  std::vector<DriveRecord> found;
  for (const DriveRecord& d : AllDrives())
    if (d.memory == nullptr && SamePath(d.node, source)) found.push_back(d);
  std::stable_sort(found.begin(), found.end(),
                   [](const DriveRecord& a, const DriveRecord& b) { return a.offset < b.offset; });
  return found;
}

TerminalDisplay& Display() {
  static TerminalDisplay display(stderr, isatty(STDERR_FILENO) == 1);
  return display;
}

TerminalUi& Ui() {
  static TerminalUi ui(Display());
  return ui;
}

// The table holds a finished first scan of the drive: the root record of the
// drive first and the end entry last.
bool FirstScanRan(int driveIndex) {
  FoundEntryTable& table = GetScanDocument()->Entries();
  std::lock_guard lock(table.Mutex());
  if (table.GetSize() < 2) return false;
  return table.GetAt(0).volumeIndex == driveIndex &&
         EntryName(table.GetAt(table.GetSize() - 1)) == "scan2 d";
}

void RunPumpToEnd(CTvoDoc& doc) {
  using namespace std::chrono_literals;
  // Once the second-scan thread is done, the pump needs a few passes to wind
  // up; a pump that is stuck beyond that must not hang the command.
  int passesAfterEnd = 0;
  while (ProgressPumpAlive() && passesAfterEnd < 200) {
    ProgressPumpPass();
    if (doc.m_bSecondScanFinished) ++passesAfterEnd;
    std::this_thread::sleep_for(15ms);
  }
  if (doc.m_hSecondScanThread.joinable()) doc.m_hSecondScanThread.join();
}

}  // namespace

int ParseScanOption(const std::vector<std::string>& args, size_t* i, ScanOptions* opt,
                    std::string* error) {
  const std::string& a = args[*i];
  auto value = [&](std::string* out) {
    if (*i + 1 >= args.size()) {
      *error = a + " needs a value";
      return false;
    }
    *out = args[++*i];
    return true;
  };
  std::string v;
  unsigned long n = 0;
  if (a == "--no-second-scan") {
    opt->secondScan = false;
  } else if (a == "--no-long-names") {
    opt->longNames = false;
  } else if (a == "--partition") {
    if (!value(&v)) return -1;
    if (!ParseNumber(v, 128, &n) || n == 0) {
      *error = "--partition takes a number from 1: " + v;
      return -1;
    }
    opt->partition = static_cast<int>(n);
  } else if (a == "--oem-codepage") {
    if (!value(&v)) return -1;
    if (!ParseNumber(v, 65535, &n) || n == 0) {
      *error = "--oem-codepage takes a code page number: " + v;
      return -1;
    }
    opt->oemCodePage = static_cast<unsigned>(n);
  } else {
    return 0;
  }
  return 1;
}

int RunScanSession(const ScanOptions& options, ScanSession* session) {
  CTvoDoc& doc = *GetScanDocument();
  TerminalUi& ui = Ui();
  doc.m_pUi = &ui;
  doc.m_pDisplay = &Display();
  SetVolumeNotifier(&ui);

  if (options.oemCodePage != 0 && !SetOemCodePage(options.oemCodePage)) {
    std::fprintf(stderr, "trovanto-cli: unknown code page %u\n", options.oemCodePage);
    return kExitUsage;
  }

  struct stat st {};
  if (stat(options.source.c_str(), &st) != 0) {
    std::fprintf(stderr, "trovanto-cli: %s: %s\n", options.source.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  if (S_ISREG(st.st_mode)) {
    int err = 0;
    if (RegisterImage(options.source, &err).empty()) {
      std::fprintf(stderr, "trovanto-cli: %s: %s\n", options.source.c_str(),
                   err == EINVAL ? "shorter than one sector" : std::strerror(err));
      return kExitFailed;
    }
  } else if (!S_ISBLK(st.st_mode)) {
    std::fprintf(stderr, "trovanto-cli: %s: neither an image file nor a block device\n",
                 options.source.c_str());
    return kExitFailed;
  }

  doc.m_bTreeSelectNotify = 1;
  doc.m_bLongFileNames = options.longNames ? 1 : 0;
  FillDriveTree(nullptr);

  // Letters are given when the drive table is built, so the source is looked up
  // only now.
  std::vector<DriveRecord> records = RecordsOf(options.source);
  if (records.empty()) {
    std::fprintf(stderr, "trovanto-cli: %s: no volume with a file system found\n",
                 options.source.c_str());
    return kExitFailed;
  }
  if (options.partition > static_cast<int>(records.size())) {
    std::fprintf(stderr, "trovanto-cli: %s has no partition %d\n", options.source.c_str(),
                 options.partition);
    return kExitUsage;
  }
  const DriveRecord& drive = records[options.partition > 0 ? options.partition - 1 : 0];
  session->letter = drive.letter;
  session->driveIndex = DriveIndexOfLetter(drive.letter);
  session->node = session->driveIndex >= 0 ? DriveNodeOfIndex(session->driveIndex) : 0;
  if (session->node == 0) {
    std::fprintf(stderr, "%c: 无法访问\n", drive.letter);
    return kExitFailed;
  }

  SetStopSecondScanAtStart(!options.secondScan);
  // As a click on the node's expand button.
  if (!OnTreeItemExpanding()) {
    ui.MemTree().Expand(session->node);
    OnTreeItemExpanded(session->node, true);
  }
  if (!FirstScanRan(session->driveIndex)) {
    Display().Finish();
    return kExitFailed;
  }
  session->fsName = DriveTable()[static_cast<size_t>(session->driveIndex)].fsName;

  if (doc.m_bSecondScanResources) {
    if (options.secondScan)
      RunPumpToEnd(doc);
    else
      StopRunningScan();
  }
  Display().Finish();
  return kExitOk;
}

std::string EntryName(const FoundEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

std::string EntryPath(const FoundEntryTable& table, int64_t index) {
  std::string path = EntryName(table.GetAt(index));
  // ParentIndex only ever returns an earlier index, so this ends.
  for (int64_t p = table.ParentIndex(index); p > 0 && table.GetAt(p).depth >= 1;
       p = table.ParentIndex(p))
    path = EntryName(table.GetAt(p)) + "/" + path;
  return path;
}

std::vector<std::string> EntryPaths(const FoundEntryTable& table) {
  const int64_t n = table.GetSize();
  std::vector<std::string> paths(static_cast<size_t>(n));
  // The nearest earlier record of smaller depth, index 0 never compared: a
  // stack of candidates of rising depth gives it for all records in one pass.
  std::vector<int64_t> stack;
  for (int64_t i = 0; i < n; ++i) {
    const FoundEntry& e = table[i];
    std::string name = EntryName(e);
    if (i == 0) {
      paths[0] = std::move(name);
      continue;
    }
    while (!stack.empty() && table[stack.back()].depth >= e.depth) stack.pop_back();
    const int64_t parent = stack.empty() ? 0 : stack.back();
    if (parent > 0 && table[parent].depth >= 1)
      paths[static_cast<size_t>(i)] = paths[static_cast<size_t>(parent)] + "/" + name;
    else
      paths[static_cast<size_t>(i)] = std::move(name);
    stack.push_back(i);
  }
  return paths;
}

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tvo::cli
