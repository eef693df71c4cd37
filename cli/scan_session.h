// The scan that `scan` and `recover` share: register the source, build the drive
// table, scan the source's drive through the scan control's calls and wait for the
// scan job to end. Then helpers to print what the table holds.
//
//   ScanOptions opt;                      // filled by ParseScanOption
//   ScanSession session;
//   int rc = RunScanSession(opt, &session);  // kExitOk or kExitFailed
//   ... read session.workspace.Entries() ...
//   std::vector<std::string> paths = EntryPaths(table);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/source.h"
#include "control/workspace.h"
#include "fs/engine.h"
#include "os/drive_access.h"
#include "scan/found_entry_table.h"
#include "scan/user_interface.h"

namespace tvo::cli {

struct ScanOptions {
  std::string source;        // device node or image file
  int partition = 0;         // --partition N: the N-th volume (1-based) of a partitioned image
  bool secondScan = true;    // --no-second-scan clears it
  bool longNames = true;     // --no-long-names clears it (longFileNames)
  bool quiet = false;        // --quiet: no progress line, even on a terminal
  unsigned oemCodePage = 0;  // --oem-codepage N (one that iconv knows); 0: CP936
};

// Consumes the option at args[*i] if it is one of the scan options above, advancing *i to the last
// argument used; kBad on a bad value (*error says why).
OptionTaken ParseScanOption(const std::vector<std::string>& args, size_t* i, ScanOptions* opt,
                            std::string* error);

struct ScanSession {
  char letter = '?';
  int driveIndex = -1;             // index into the drive table
  const Engine* engine = nullptr;  // the volume's engine after the scan (null: none reads it)
  // udisks2's descriptor of the source, when this user could not open it: the scan
  // and the recovery after it read through it.
  std::shared_ptr<DriveAccess> access;
  // What the scan found, and the scan itself, for the recovery after it.
  Workspace workspace;
};

// Runs the scan. Status texts and message boxes go to stderr, each once; when
// stderr is a terminal (and not --quiet) a progress line is drawn below them. Returns kExitOk when the scan ran
// (also when it found nothing), kExitFailed when the source could not be
// accessed, opened or analysed, has no such partition, or is an NTFS volume whose
// master file table could not be opened (the reason is on stderr).
int RunScanSession(const ScanOptions& options, ScanSession* session);

// The path of record i: the names of its ancestors of depth 1 or more (by
// ParentIndex) and its own, joined with "/".
std::string EntryPath(const FoundEntryTable& table, int64_t index);
// EntryPath for every record, in one pass.
std::vector<std::string> EntryPaths(const FoundEntryTable& table);
// A name or path for a text line: control bytes (and a backslash, and bytes that
// are not well-formed UTF-8) as \xNN.
std::string EscapeControlBytes(std::string_view text);
// The record's name as a string (the field is NUL-terminated).
std::string EntryName(const FoundEntry& e);

}  // namespace tvo::cli
