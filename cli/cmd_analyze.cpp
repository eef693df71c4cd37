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
#include "os/codepage.h"
#include "scan/app_texts.h"
#include "volume/analyze.h"
#include "volume/drive_table.h"

namespace tvo::cli {

namespace {

struct Field {
  enum Kind { kText, kNumber, kBool };
  const char* name;
  Kind kind;
  std::string value;  // the text, the decimal number, or "true"/"false"
};

std::string CharArray(const char* a, size_t size) { return std::string(a, strnlen(a, size)); }

template <typename T>
Field Number(const char* name, T value) {
  if constexpr (std::is_signed_v<T>)
    return {name, Field::kNumber, std::to_string(static_cast<long long>(value))};
  else
    return {name, Field::kNumber, std::to_string(static_cast<unsigned long long>(value))};
}
Field Text(const char* name, std::string value) { return {name, Field::kText, std::move(value)}; }

// Every field of the three parts, in declaration order.
std::vector<Field> VolumeFields(const VolumeInfo& v) {
#define TVO_ARRAY(f) Text(#f, CharArray(v.f, sizeof v.f))
#define TVO_NUMBER(f) Number(#f, v.f)
  return {
      Text("driveLetter", std::string(1, v.driveLetter)),
      TVO_NUMBER(iconIndex),
      Text("fsName", v.fsName),
      Text("displayName", v.displayName),
      TVO_NUMBER(serialNumber),
      TVO_NUMBER(maxComponentLength),
      TVO_NUMBER(fsFlags),
      Text("osFsName", v.osFsName),
      TVO_NUMBER(driveType),
      TVO_NUMBER(mediaCode),

      TVO_ARRAY(oemName),
      TVO_NUMBER(biosDriveNumber),
      TVO_NUMBER(bootReserved),
      TVO_NUMBER(extBootSignature),
      TVO_NUMBER(volumeId),
      TVO_ARRAY(volumeLabel),
      TVO_ARRAY(fsTypeLabel),
      TVO_NUMBER(bytesPerSector),
      TVO_NUMBER(sectorsPerCluster),
      TVO_NUMBER(reservedSectors),
      TVO_NUMBER(fatCount),
      TVO_NUMBER(rootEntryCount),
      TVO_NUMBER(totalSectors),
      TVO_NUMBER(mediaDescriptor),
      TVO_NUMBER(sectorsPerFat),
      TVO_NUMBER(sectorsPerTrack),
      TVO_NUMBER(headCount),
      TVO_NUMBER(hiddenSectors),
      TVO_NUMBER(extFlags),
      TVO_NUMBER(fsVersion),
      TVO_NUMBER(rootCluster),
      TVO_NUMBER(fsInfoSector),
      TVO_NUMBER(backupBootSector),

      TVO_NUMBER(activeFat),
      {"fatMirrored", Field::kBool, v.fatMirrored ? "true" : "false"},
      TVO_NUMBER(activeFatSector),
      TVO_NUMBER(firstFatSector),
      TVO_NUMBER(firstDataSector),
      TVO_NUMBER(rootDirSector),
      TVO_NUMBER(rootDirSectors),
      TVO_NUMBER(bytesPerCluster),
      TVO_NUMBER(clusterLimit),
      TVO_NUMBER(entryMask),
      TVO_NUMBER(badClusterMark),
      TVO_NUMBER(minCluster),
      TVO_NUMBER(maxCluster),
      TVO_NUMBER(endOfChainMin),
      TVO_NUMBER(ntfsTotalSectors),
      TVO_NUMBER(mftStartCluster),
      TVO_NUMBER(mftRecordSize),

      TVO_NUMBER(exfatBytesPerSectorShift),
      TVO_NUMBER(exfatSectorsPerClusterShift),
      TVO_NUMBER(exfatVolumeFlags),
      TVO_NUMBER(exfatRevision),
      TVO_NUMBER(exfatFatOffset),
      TVO_NUMBER(exfatFatLength),
      TVO_NUMBER(exfatClusterHeapOffset),
      TVO_NUMBER(exfatClusterCount),
      TVO_NUMBER(exfatVolumeLength),
      TVO_NUMBER(exfatBootChecksum),
  };
#undef TVO_ARRAY
#undef TVO_NUMBER
}

void PrintJson(AnalyzeResult result, const VolumeInfo& v) {
  JsonObject o;
  o.Add("result", static_cast<int>(result));
  for (const Field& f : VolumeFields(v)) {
    if (f.kind == Field::kText)
      o.Add(f.name, f.value);
    else
      o.AddRaw(f.name, f.value);
  }
  o.PrintLine(stdout);
}

void PrintText(AnalyzeResult result, const VolumeInfo& v) {
  std::printf("result\t%d\n", static_cast<int>(result));
  for (const Field& f : VolumeFields(v))
    std::printf("%s\t%s\n", f.name, TerminalText(f.value).c_str());
}

// The texts that a scan shows for kNoAccess and kUnsupported.
std::string RefusalText(AnalyzeResult result, char letter) {
  if (result == AnalyzeResult::kNoAccess)
    return std::string("只有管理员能够在驱动器 ") + letter + ": 上搜索已删除的文件";
  return std::string(
             "这个驱动器的文件系统无法识别或 \"Trovanto Professional.exe\" 被移动 "
             "(或网络连接被断开), 该程序因此无法启动. 关闭该程序并重新启动它. "
             "如果问题仍然存在, 请发送电子邮件到 ") +
         kSupportEmail + ".";
}

int RunAnalyze(const std::vector<std::string>& args);

const Command kAnalyze{
    "analyze", "SOURCE [--partition N] [--oem-codepage N] [--json]",
    "probes a volume and analyses its boot sector; prints the result (1 analysed, 0 not "
    "supported, 2 no rights) and every field. --partition N: the Nth volume of a "
    "partitioned image (default the first)",
    RunAnalyze};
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
    if (t == OptionTaken::kNo) t = TakeOemCodePageOption(args, i, &oemCodePage, &error);
    if (t == OptionTaken::kBad) return UsageError(kAnalyze, error);
    if (t == OptionTaken::kNo)
      return UsageError(kAnalyze, "unknown option '" + TerminalText(a) + "'");
  }
  if (sources.size() != 1)
    return UsageError(kAnalyze, sources.empty() ? "SOURCE is missing" : "only one SOURCE is taken");

  std::string error;
  CodePageSet codePages;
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
  if (ProbeDrive(drives, StderrVolumeNotifier(), root, true, v) == ProbeResult::kUnreachable) {
    // The scan stops here too: the drive answers no query.
    std::fprintf(stderr, "%c: 无法访问\n", letter);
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
  return result == AnalyzeResult::kAnalyzed ? kExitOk : kExitFailed;
}

}  // namespace

}  // namespace tvo::cli
