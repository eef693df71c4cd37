/*
 * Turns parsed options into a finished scan held by the caller's ScanSession, and builds names and
 * paths from the records it leaves. RunScanSession first connects the process-wide display and
 * user interface to the workspace, then resolves the source to a drive letter, obtains access,
 * builds the drive table, starts the scan and waits for its job. The order matters, since later
 * steps use what earlier ones put in the workspace. A step that fails ends the run with
 * kExitFailed, leaving in the session whatever was filled in by then.
 */
#include "cli/scan_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "os/codepage.h"
#include "os/drives.h"
#include "texts/catalog.h"
#include "volume/drive_table.h"

namespace tvo::cli {

namespace {

// Built on the first call and shared for the rest of the process. Ui() calls this while building
// its own object, so the display is complete before the TerminalUi that refers to it and is
// destroyed after it.
TerminalDisplay& Display() {
  static TerminalDisplay display(stderr, isatty(STDERR_FILENO) == 1);
  return display;
}

TerminalUi& Ui() {
  static TerminalUi ui(Display());
  return ui;
}

// For the benchmarks: TVO_PROBE_READING=whole reads every probed cluster whole, as
// before the probes read heads first; TVO_SECOND_SCAN_STATS=1 prints what the
// FAT second scan read.
ProbeReading ProbeReadingFromEnvironment() {
  // An unset variable, or a value other than exactly "whole", selects kHeadFirst.
  const char* mode = std::getenv("TVO_PROBE_READING");
  return mode && std::strcmp(mode, "whole") == 0 ? ProbeReading::kWholeCluster
                                                 : ProbeReading::kHeadFirst;
}

void PrintSecondScanReads(VolumeScan& scan) {
  const char* wanted = std::getenv("TVO_SECOND_SCAN_STATS");
  if (!wanted || std::strcmp(wanted, "1") != 0) return;
  // The scan may have no EngineScan behind it; then there are no counters to print.
  const EngineScan* engine = EngineScanOf(scan);
  if (!engine) return;
  const ScanReadStats s = engine->LostFolderScanReads();
  std::fprintf(stderr, "second scan read: %llu bytes in %llu requests, %llu bytes of holes\n",
               static_cast<unsigned long long>(s.bytesRead),
               static_cast<unsigned long long>(s.requests),
               static_cast<unsigned long long>(s.holeBytes));
}

}  // namespace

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
    // The first answer other than kNo is returned, so kBad reaches the caller with *error set.
    // When both say kNo the argument is left for the command, which may know it itself.
    if (t != OptionTaken::kNo) return t;
  }
  return OptionTaken::kNo;
}

int RunScanSession(const ScanOptions& options, ScanSession* session) {
  Workspace& ws = session->workspace;
  TerminalUi& ui = Ui();
  ws.SetUi(&ui);
  // Set again on each run because the shared display is built without knowing --quiet. With
  // --quiet the status lines are still printed; just the redrawn progress line goes away.
  Display().SetInteractive(isatty(STDERR_FILENO) == 1 && !options.quiet);
  ws.SetDisplay(&Display());
  ws.volumeNotifier = &ui;
  // 0 means the option was not given, and the workspace keeps the code page it already has.
  if (options.oemCodePage != 0) ws.codePages.SetOemCodePage(options.oemCodePage);

  std::string error;
  const char letter = ResolveSource(ws.driveRegistry, options.source, options.partition, &error);
  // ResolveSource reports failure as '\0' and fills error.
  if (letter == '\0') {
    std::fprintf(stderr, "trovanto-cli: %s\n", error.c_str());
    return kExitFailed;
  }

  // Where this user may not open the source, udisks2 is asked now, before the drive
  // table probes the drive; the scan then reads through the same descriptor. A
  // refusal is the scan's refusal: asking again for the scan would only prompt twice.
  const DriveAccessResult access = AcquireDriveAccess(ws.driveRegistry, letter);
  // Kept in the session so that the descriptor outlives this function. ScanSession declares access
  // before workspace, so on destruction the workspace goes first, while the hold still exists.
  session->access = access.hold;
  // True just when udisks2 was asked and gave nothing. A source for which it was not asked has no
  // hold either, and goes on from here.
  if (RefusedByUdisks(access)) {
    ui.MessageBox(texts::Format(TextId::kAdministratorOnly, {letter}), MsgIcon::kWarning);
    PrintSudoHint(ws.driveRegistry, letter, access);
    Display().Finish();
    return kExitFailed;
  }

  ws.driveTable = BuildDriveTable(ws.driveRegistry, ws.VolumeNotifier());
  session->letter = letter;
  session->driveIndex = DriveIndexOfLetter(ws.driveTable, letter);
  // The sign is tested first, because a negative index must not reach the subscript.
  if (session->driveIndex < 0 || !IsScannedDriveType(ws.driveTable[session->driveIndex])) {
    // Not a drive the window lists for scanning (a CD-ROM drive, say).
    std::fprintf(stderr, "%s\n", texts::Format(TextId::kDriveUnreachable, {letter}).c_str());
    return kExitFailed;
  }

  ScanRequest request;
  request.driveIndex = session->driveIndex;
  request.longFileNames = options.longNames;
  request.lostFolderScan = options.secondScan;
  request.probeReading = ProbeReadingFromEnvironment();
  request.display = &Display();
  if (!StartScan(ws, request)) {
    Display().Finish();
    return kExitFailed;
  }
  WaitForScan(ws);
  const ScanJob& job = *ws.Job();
  // The outcome is read further down, so a job whose first scan did not end has to leave here.
  if (!job.FirstScanEnded()) {
    Display().Finish();
    return kExitFailed;
  }
  // Set before the outcome is tested, so the session has the engine pointer even when the first
  // scan failed.
  session->engine = ws.driveTable[static_cast<size_t>(session->driveIndex)].engine;
  if (job.FirstScanOutcome() == FirstScanResult::kFailed) {
    // The master file table could not be opened: the window says so in the drive's
    // note, which the command line shows as the scan's failure.
    Display().PrintMessage(std::string(texts::Get(TextId::kNoteScanError)));
    Display().Finish();
    return kExitFailed;
  }
  if (job.LostFolderScanReached() && options.secondScan) PrintSecondScanReads(ws.Scan());
  // Takes the progress line off the terminal before the caller starts writing its own output.
  Display().Finish();
  return kExitOk;
}

std::string EntryName(const FoundEntry& e) { return e.name.str(); }

// Walks the ancestors for one record; to list a whole table, EntryPaths avoids repeating that walk
// for each row.
std::string EntryPath(const FoundEntryTable& table, int64_t index) {
  std::string path;
  for (int64_t p : table.Ancestors(index)) path += EntryName(table.GetAt(p)) + "/";
  return path + EntryName(table.GetAt(index));
}

// Each path extends the finished path of its parent, so a parent must have a lower index than its
// children. If record 3 is "docs" at the top and record 5 is "a.txt" with parent 3, paths[3] is
// "docs" when i reaches 5, giving "docs/a.txt".
std::vector<std::string> EntryPaths(const FoundEntryTable& table) {
  const int64_t n = table.GetSize();
  std::vector<std::string> paths(static_cast<size_t>(n));
  const std::vector<int64_t> parents = table.ParentIndices();
  for (int64_t i = 0; i < n; ++i) {
    std::string name = EntryName(table[i]);
    const int64_t parent = parents[static_cast<size_t>(i)];
    // Record 0, a negative parent and records with a framing role add no prefix; a child of one
    // starts its path with its own name.
    if (parent > 0 && !IsFramingRole(table[parent].role))
      paths[static_cast<size_t>(i)] = paths[static_cast<size_t>(parent)] + "/" + name;
    else
      paths[static_cast<size_t>(i)] = std::move(name);
  }
  return paths;
}

std::string EscapeControlBytes(std::string_view text) { return TerminalText(text); }

}  // namespace tvo::cli
