// trovanto-cli analyze SOURCE [--partition N] [--oem-codepage N] [--json]: probes the
// drive and analyses its boot sector as a scan would, and prints every field.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/source.h"
#include "cli/source_access.h"
#include "control/result_texts.h"
#include "fs/registry.h"
#include "os/codepage.h"
#include "texts/catalog.h"
#include "volume/drive_table.h"

namespace tvo::cli {

namespace {

// The drive part of the volume descriptor, then the fields of its engine's
// analysis (only the sector size when no engine reads the volume).
std::vector<GeometryField> VolumeFields(const VolumeInfo& v) {
  // The keys and their order match DriveJson in cmd_drives.cpp, which adds node at the end, so a
  // rename here alone would make the two commands name the same field differently.
  std::vector<GeometryField> f = {
      TextField("driveLetter", std::string(1, v.driveLetter)),
      NumberField("iconIndex", v.iconIndex),
      TextField("fsName", v.fsName),
      TextField("displayName", v.displayName),
      NumberField("serialNumber", v.serialNumber),
      NumberField("maxComponentLength", v.maxComponentLength),
      NumberField("fsFlags", v.fsFlags),
      TextField("osFsName", v.osFsName),
      NumberField("driveType", v.driveType),
      NumberField("mediaCode", v.mediaCode),
  };
  if (v.analysedBy) {
    // The loop variable is a non-const reference so that each field's strings can be moved into f;
    // the engine's fields follow the drive's in the engine's own order.
    for (GeometryField& g : v.analysedBy->GeometryFields(v)) f.push_back(std::move(g));
  } else {
    f.push_back(NumberField("bytesPerSector", v.bytesPerSector));
  }
  return f;
}

// The field's kind picks the call: a text value is added as a string, any other kind already holds
// its number in written form and goes in raw, so that it isn't quoted.
void PrintJson(AnalyzeResult result, const VolumeInfo& v) {
  JsonObject o;
  o.Add("result", static_cast<int>(result));
  for (const GeometryField& f : VolumeFields(v)) {
    if (f.kind == GeometryField::kText)
      o.Add(f.name, f.value);
    else
      o.AddRaw(f.name, f.value);
  }
  o.PrintLine(stdout);
}

// One name, tab, value line per field. Values can come from the disk itself, such as a label, so
// they pass through TerminalText; the names are the program's own.
void PrintText(AnalyzeResult result, const VolumeInfo& v) {
  std::printf("result\t%d\n", static_cast<int>(result));
  for (const GeometryField& f : VolumeFields(v))
    std::printf("%s\t%s\n", f.name, TerminalText(f.value).c_str());
}

// The texts that a scan shows for kNoAccess and kUnsupported.
std::string RefusalText(AnalyzeResult result, char letter) {
  // Called just for results other than kAnalyzed; whatever isn't kNoAccess gets the text for an
  // unrecognised file system.
  if (result == AnalyzeResult::kNoAccess)
    return texts::Format(TextId::kAdministratorOnly, {letter});
  return texts::Format(TextId::kUnrecognisedFileSystem,
                       {letter, texts::Get(TextId::kSupportEmail)});
}

// Declared ahead because kAnalyze holds its address while the body needs kAnalyze for its usage
// errors.
int RunAnalyze(const std::vector<std::string>& args);

const Command kAnalyze{
    "analyze", "SOURCE [--partition N] [--oem-codepage N] [--json]",
    "probes a volume and analyses its boot sector; prints the result (1 analysed, 0 not "
    "supported, 2 no rights) and every field. --partition N: the Nth volume of a "
    "partitioned image (default the first)",
    RunAnalyze};
// Stands below kAnalyze because globals of one source file are initialised from top to bottom.
RegisterCommand g_register(kAnalyze);

int RunAnalyze(const std::vector<std::string>& args) {
  bool json = false;
  int partition = 0;
  unsigned oemCodePage = 0;
  std::vector<std::string> sources;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    // A lone "-", an empty string and whatever follows "--" count as sources, so an image whose
    // name begins with a dash can be given after "--".
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      sources.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    if (a == "--json") {
      json = true;
      continue;
    }
    OptionTaken t = TakePartitionOption(args, i, &partition, &error);
    // The second helper is asked only when the first doesn't know the option. A kYes from either
    // passes both tests below and goes on to the next argument.
    if (t == OptionTaken::kNo) t = TakeOemCodePageOption(args, i, &oemCodePage, &error);
    if (t == OptionTaken::kBad) return UsageError(kAnalyze, error);
    if (t == OptionTaken::kNo)
      return UsageError(kAnalyze, "unknown option '" + TerminalText(a) + "'");
  }
  if (sources.size() != 1)
    return UsageError(kAnalyze, sources.empty() ? "SOURCE is missing" : "only one SOURCE is taken");

  std::string error;
  CodePageSet codePages;
  // 0 stands for no option given and leaves the set's default. The set is filled before the
  // registry is built from it.
  if (oemCodePage != 0) codePages.SetOemCodePage(oemCodePage);
  DriveRegistry drives(codePages);
  const char letter = ResolveSource(drives, sources[0], partition, &error);
  if (letter == '\0') {
    std::fprintf(stderr, "trovanto-cli: %s\n", error.c_str());
    return kExitFailed;
  }

  // Where this user may not open it, udisks2 is asked before anything reads it.
  const DriveAccessResult access = AcquireDriveAccess(drives, letter);
  VolumeInfo v;
  const std::string root = std::string(1, letter) + ":\\";
  AnalyzeResult result;
  // v is filled in two steps: the probe sets the drive's part, then AnalyzeVolume works on that
  // same v, so the order can't be swapped. For letter D, root is "D:\".
  if (ProbeDrive(drives, StderrVolumeNotifier(), root, true, v) == ProbeResult::kUnreachable) {
    // The scan stops here too: the drive answers no query.
    std::fprintf(stderr, "%s\n", texts::Format(TextId::kDriveUnreachable, {letter}).c_str());
    // Printing still follows with whatever the probe left in v, so stdout has its result line even
    // for a drive that doesn't answer.
    result = AnalyzeResult::kUnsupported;
  } else {
    result = AnalyzeVolume(drives, v);
    if (result != AnalyzeResult::kAnalyzed)
      std::fprintf(stderr, "%s\n", RefusalText(result, letter).c_str());
    if (result == AnalyzeResult::kNoAccess && RefusedByUdisks(access))
      PrintSudoHint(drives, letter, access);
  }
  if (json)
    PrintJson(result, v);
  else
    PrintText(result, v);
  // Not supported and no rights share one exit code; a caller tells them apart by the printed
  // result, 0 or 2.
  return result == AnalyzeResult::kAnalyzed ? kExitOk : kExitFailed;
}

}  // namespace

}  // namespace tvo::cli
