#include "cli/scan_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/source.h"
#include "cli/source_access.h"
#include "cli/terminal_display.h"
#include "control/drive_tree.h"
#include "control/scan_control.h"
#include "fat/fat_scan.h"
#include "ntfs/ntfs_scan.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "scan/document.h"
#include "volume/drive_table.h"

namespace tvo::cli {

namespace {

TerminalDisplay& Display() {
  static TerminalDisplay display(stderr, isatty(STDERR_FILENO) == 1);
  return display;
}

TerminalUi& Ui() {
  static TerminalUi ui(Display());
  return ui;
}

// The table holds a finished first scan of the drive: the drive's root record
// first and the end entry "scan2 d" among the last two records (a second scan
// without free clusters may already have appended "scan2 dummy" behind it).
bool FirstScanRan(int driveIndex) {
  FoundEntryTable& table = GetScanDocument()->Entries();
  std::lock_guard lock(table.Mutex());
  const int64_t n = table.GetSize();
  if (n < 2 || table.GetAt(0).volumeIndex != driveIndex) return false;
  for (int64_t i = n - 1; i >= std::max<int64_t>(1, n - 2); --i) {
    const FoundEntry e = table.GetAt(i);
    if (e.role == EntryRole::kTableEnd) return true;
  }
  return false;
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

// For the benchmarks: TVO_PROBE_READING=whole reads every probed cluster whole, as
// before the probes read heads first; TVO_SECOND_SCAN_STATS=1 prints what the
// FAT second scan read.
void ApplyProbeReadingFromEnvironment() {
  const char* mode = std::getenv("TVO_PROBE_READING");
  SetProbeReading(mode && std::strcmp(mode, "whole") == 0 ? ProbeReading::kWholeCluster
                                                           : ProbeReading::kHeadFirst);
}

void PrintSecondScanReads() {
  const char* wanted = std::getenv("TVO_SECOND_SCAN_STATS");
  if (!wanted || std::strcmp(wanted, "1") != 0) return;
  const ClusterReadStats& s = SecondScanReads();
  std::fprintf(stderr, "second scan read: %llu bytes in %llu requests, %llu bytes of holes\n",
               static_cast<unsigned long long>(s.bytesRead), static_cast<unsigned long long>(s.requests),
               static_cast<unsigned long long>(s.holeBytes));
}

}  // namespace

TerminalUi& SessionUi() { return Ui(); }

OptionTaken ParseScanOption(const std::vector<std::string>& args, size_t* i, ScanOptions* opt,
                            std::string* error) {
  const std::string& a = args[*i];
  if (a == "--no-second-scan") {
    opt->secondScan = false;
    return OptionTaken::kYes;
  }
  if (a == "--no-long-names") {
    opt->longNames = false;
    return OptionTaken::kYes;
  }
  if (a == "--quiet") {
    opt->quiet = true;
    return OptionTaken::kYes;
  }
  for (OptionTaken t : {TakePartitionOption(args, *i, &opt->partition, error),
                        TakeOemCodePageOption(args, *i, &opt->oemCodePage, error)}) {
    if (t != OptionTaken::kNo) return t;
  }
  return OptionTaken::kNo;
}

int RunScanSession(const ScanOptions& options, ScanSession* session) {
  CTvoDoc& doc = *GetScanDocument();
  TerminalUi& ui = Ui();
  doc.m_pUi = &ui;
  Display().SetInteractive(isatty(STDERR_FILENO) == 1 && !options.quiet);
  doc.m_pDisplay = &Display();
  doc.m_pVolumeNotifier = &ui;
  if (options.oemCodePage != 0) doc.m_codePages.SetOemCodePage(options.oemCodePage);

  std::string error;
  const char letter = ResolveSource(doc.m_driveRegistry, options.source, options.partition, &error);
  if (letter == '\0') {
    std::fprintf(stderr, "trovanto-cli: %s\n", error.c_str());
    return kExitFailed;
  }

  // Where this user may not open the source, udisks2 is asked now, before the tree
  // probes the drive; the scan then reads through the same descriptor. A refusal is
  // the scan's refusal: asking again at the expansion would only prompt twice.
  const DriveAccessResult access = AcquireDriveAccess(doc.m_driveRegistry, letter);
  session->access = access.hold;
  if (RefusedByUdisks(access)) {
    ui.MessageBox(std::string("只有管理员能够在驱动器 ") + letter + ": 上搜索已删除的文件",
                  MsgIcon::kWarning);
    PrintSudoHint(doc.m_driveRegistry, letter, access);
    Display().Finish();
    return kExitFailed;
  }

  doc.m_bTreeSelectNotify = 1;
  doc.m_bLongFileNames = options.longNames ? 1 : 0;
  FillDriveTree(nullptr);

  session->letter = letter;
  session->driveIndex = DriveIndexOfLetter(doc.m_driveTable, letter);
  session->node = session->driveIndex >= 0 ? DriveNodeOfIndex(session->driveIndex) : 0;
  if (session->node == 0) {
    // Not a drive the tree shows (a CD-ROM drive, say).
    std::fprintf(stderr, "%c: 无法访问\n", letter);
    return kExitFailed;
  }

  SetStopSecondScanAtStart(!options.secondScan);
  ApplyProbeReadingFromEnvironment();
  // As a click on the node's expand button.
  if (!OnTreeItemExpanding()) {
    ui.MemTree().Expand(session->node);
    OnTreeItemExpanded(session->node, true);
  }
  if (!FirstScanRan(session->driveIndex)) {
    Display().Finish();
    return kExitFailed;
  }
  session->fsName = doc.m_driveTable[static_cast<size_t>(session->driveIndex)].fsName;
  if (session->fsName == "NTFS" && NtfsScanStatus() != NtfsScanResult::kScanned) {
    // The table of the master file table could not be opened: the window says so in
    // the drive's note, which the command line shows as the scan's failure.
    const TreeItem note = ui.MemTree().GetChild(session->node);
    if (note != 0) Display().PrintMessage(ui.MemTree().GetItemText(note));
    Display().Finish();
    return kExitFailed;
  }

  if (doc.m_bSecondScanResources) {
    if (options.secondScan) {
      RunPumpToEnd(doc);
      if (session->fsName != "NTFS") PrintSecondScanReads();
    } else
      StopRunningScan();
  }
  Display().Finish();
  return kExitOk;
}

std::string EntryName(const FoundEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

std::string EntryPath(const FoundEntryTable& table, int64_t index) {
  std::string path;
  for (int64_t p : table.Ancestors(index)) path += EntryName(table.GetAt(p)) + "/";
  return path + EntryName(table.GetAt(index));
}

std::vector<std::string> EntryPaths(const FoundEntryTable& table) {
  const int64_t n = table.GetSize();
  std::vector<std::string> paths(static_cast<size_t>(n));
  const std::vector<int64_t> parents = table.ParentIndices();
  for (int64_t i = 0; i < n; ++i) {
    std::string name = EntryName(table[i]);
    const int64_t parent = parents[static_cast<size_t>(i)];
    if (parent > 0 && !IsFramingRole(table[parent].role))
      paths[static_cast<size_t>(i)] = paths[static_cast<size_t>(parent)] + "/" + name;
    else
      paths[static_cast<size_t>(i)] = std::move(name);
  }
  return paths;
}

std::string EscapeControlBytes(std::string_view text) { return TerminalText(text); }

}  // namespace tvo::cli
