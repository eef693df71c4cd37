// The recover command: its checks, the batch over the list's selection and the
// boxes that sum it up.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "fs/engine.h"
#include "io/byte_reader.h"
#include "os/drives.h"
#include "os/file_times.h"
#include "os/output_files.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "scan/volume_scan.h"
#include "volume/sector_io.h"

namespace tvo {

namespace {

// Pauses both workers for the batch and gives the command a volume handle of its
// own; the destructor is the command's "finish", so every return passes through it.
class BatchScope {
 public:
  explicit BatchScope(VolumeScan& scan) : scan_(scan) {
    PumpSignals& pump = scan_.Pump();
    pumpWasHeld_ = pump.m_bPumpHeld.load();
    pump.m_bPumpHeld = 1;
    // Waits until the second scan is parked; no table lock is held here.
    scan_.m_secondScanGate.Pause();
    saved_ = scan_.source;
    // A handle that cannot be opened is not reported
    // here: the batch's reads fail and each file ends with base code 6.
    int err = 0;
    const char letter = scan_.m_pVolume ? scan_.m_pVolume->driveLetter : '?';
    scan_.source = std::shared_ptr<SectorSource>(scan_.Drives().OpenDrive(letter, &err));
  }
  ~BatchScope() {
    scan_.source = saved_;
    scan_.m_secondScanGate.Resume();
    scan_.Pump().m_bPumpHeld = pumpWasHeld_;
  }
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;

 private:
  VolumeScan& scan_;
  std::shared_ptr<SectorSource> saved_;
  int32_t pumpWasHeld_ = 0;
};

// The folders the batch made get the times of their records, now that no more
// files go into them. Each is entered from the target level by level, never
// through a symlink.
void SetMadeFolderTimes(VolumeScan& scan, const std::string& target, const BatchOutputs& outputs) {
  for (const auto& [path, record] : outputs.FoldersMade()) {
    FoundEntry e;
    {
      std::lock_guard lock(scan.Entries().Mutex());
      if (record < 0 || record >= scan.Entries().GetSize()) continue;
      e = scan.Entries().GetAt(record);
    }
    if (!e.modified.known && !e.accessed.known) continue;
    int fd = OpenFolder(target);
    for (size_t begin = 0; fd >= 0 && begin <= path.size();) {
      size_t slash = path.find('/', begin);
      if (slash == std::string::npos) slash = path.size();
      const std::string name = path.substr(begin, slash - begin);
      const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      fd = next;
      begin = slash + 1;
    }
    if (fd < 0) continue;
    SetFileTimes(fd, e.modified, e.accessed);
    ::close(fd);
  }
}

}  // namespace

void RecoverySummary::Apply(const BatchOutcome& outcome) {
  using enum RecoverBase;
  if (!outcome) {
    folderSelected = true;
    return;
  }
  switch (outcome->addOn) {
    case NameAddOn::kNone: break;
    case NameAddOn::kNumberedName: defaultName = true; break;
    case NameAddOn::kDefaultExtension: defaultExtension = true; break;
    case NameAddOn::kNumberedNameAndExtension: defaultName = defaultExtension = true; break;
  }
  switch (outcome->base) {
    case kRecovered: recovered = true; break;
    case kSpaceAllocated:
      spaceAllocated = true;
      allRecovered = false;
      break;
    case kReadError:
      readError = true;
      allRecovered = false;
      break;
    case kNameExists: nameExists = true; break;
    case kFragmented: fragmented = true; break;
    case kNoOutputName: invalidNames = true; break;
    case kCompressed:
      compressed = true;
      allRecovered = false;
      break;
    case kEncrypted:
      encrypted = true;
      allRecovered = false;
      break;
    case kSparse:
      sparse = true;
      allRecovered = false;
      break;
    case kUnknownFileSystem: fileSystemError = true; break;
    case kDamagedData: damagedData = true; break;
    case kIncompleteData:
      incompleteData = true;
      allRecovered = false;
      break;
    default: break;  // 3, 8, 12, 20, 21: no flag
  }
}

std::string TargetRefusedText(const std::string& targetFolder) {
  return "无法保存到:\n" + targetFolder + "\n\n请选择一个有效的路径.";
}

std::vector<std::string> SummaryTexts(const RecoverySummary& s, const std::string& targetFolder) {
  std::vector<std::string> t;
  if (s.recovered) t.push_back("文件被恢复到:\n" + targetFolder);
  if (s.folderSelected) t.push_back("无法恢复目录. 请选择该目录中包含的文件.");
  if (s.nameExists) t.push_back("相同名称的文件已存在于\n" + targetFolder);
  if (s.fragmented) t.push_back("一些存在碎片的文件将无法完全恢复.");
  if (s.invalidNames) t.push_back("一些文件名似乎是无效的. 这些文件将无法恢复.");
  if (s.fileSystemError) t.push_back("文件系统错误. 这里的文件将无法恢复.");
  if (s.spaceAllocated) t.push_back("一些文件所使用的磁盘空间已经被分配.");
  if (!s.allRecovered) t.push_back("一些文件无法恢复.");
  if (s.compressed) t.push_back("仍未支持已压缩的文件.");
  if (s.encrypted) t.push_back("仍未支持恢复已加密的文件.");
  if (s.sparse) t.push_back("仍未支持恢复稀疏的文件.");
  if (s.damagedData)
    t.push_back(std::string("错误 60: 由于一些文件数据已损坏, 部分文件无法恢复. 请发送该信息到 ") +
                kSupportEmail + ".");
  if (s.incompleteData) t.push_back(kIncompleteDataText);
  if (s.readError) t.push_back("无法从磁盘读取一些扇区.");
  if (s.defaultExtension) t.push_back("一些文件在恢复后将使用默认的文件扩展名 TVX.");
  if (s.defaultName) t.push_back("一些文件在恢复后将使用默认的文件名 TVX_????.");
  return t;
}

std::vector<std::string> BatchMessages(const std::vector<BatchOutcome>& outcomes,
                                       const std::string& targetFolder) {
  RecoverySummary s;
  std::vector<std::string> texts;
  for (const BatchOutcome& r : outcomes) {
    s.Apply(r);
    if (!r) continue;
    if (r->base == RecoverBase::kTargetRefused) {
      texts.push_back(TargetRefusedText(targetFolder));
      break;
    }
    if (r->base == RecoverBase::kShortWrite) {
      texts.push_back(kDiskFullText);
      break;
    }
  }
  for (std::string& t : SummaryTexts(s, targetFolder)) texts.push_back(std::move(t));
  return texts;
}

bool VolumeUnchanged(VolumeScan& scan) {
  if (!scan.m_pVolume) return false;
  const VolumeInfo& v = *scan.m_pVolume;
  int err = 0;
  std::unique_ptr<SectorSource> h = scan.Drives().OpenDrive(v.driveLetter, &err);
  if (!h) return false;
  std::vector<uint8_t> sector(std::max<size_t>(2048, h->SectorSize()), 0);
  if (!v.engine) return false;
  // A first sector that cannot be read: the engine's copy of its boot area, which
  // the analysis took in its place, says whether the volume is still the same.
  if (ReadSectors(h.get(), 0, 1, sector.data()) < 0) sector = v.engine->BackupBootArea(*h);
  h.reset();
  return !sector.empty() && v.engine->StillSameVolume(v, sector);
}

void RecoverSelectedFiles(VolumeScan& scan, bool scanned, IScanUi& ui,
                          const TargetDriveCheck& targetCheck, std::string& targetFolder,
                          const RecoverCommand& command) {
  if (!scanned) {
    ui.MessageBox(kNotScannedText, MsgIcon::kInformation);
    return;
  }
  BatchScope batch(scan);
  RecoveryTarget target;

  const std::vector<int64_t> selected =
      command.selection ? command.selection() : std::vector<int64_t>{};
  if (selected.empty()) {
    ui.MessageBox(kNothingSelectedText, MsgIcon::kInformation);
    return;
  }
  if (!command.chooseTarget || !command.chooseTarget(targetFolder)) return;
  target.folder = targetFolder;

  const char letter = scan.m_pVolume ? scan.m_pVolume->driveLetter : '?';
  if (targetCheck.OnScannedDrive(target.folder, letter)) {
    ui.MessageBox(kSameDriveText, MsgIcon::kWarning);
    return;
  }
  if (!VolumeUnchanged(scan)) {
    ui.MessageBox(kDiskChangedText, MsgIcon::kWarning);
    return;
  }

  // What this command writes, so that its own files do not refuse later ones.
  BatchOutputs written;
  std::vector<BatchOutcome> outcomes;
  for (int64_t index : selected) {
    int32_t kind;
    {
      std::lock_guard lock(scan.Entries().Mutex());
      kind = scan.Entries().GetAt(index).kind;
    }
    if (kind == kKindFolder || kind == kKindDeletedFolder) {
      outcomes.push_back(kFolderOutcome);
      continue;
    }
    std::string output;
    const std::vector<OutputFolder> sub =
        command.subFolderOf ? command.subFolderOf(index) : std::vector<OutputFolder>{};
    const RecoverResult result = RecoverFoundEntry(scan, target, index, &output, sub, &written);
    outcomes.push_back(result);
    if (command.onFileDone) command.onFileDone(index, result, output);
    if (result.base == RecoverBase::kTargetRefused || result.base == RecoverBase::kShortWrite)
      break;
  }
  SetMadeFolderTimes(scan, target.folder, written);
  for (const std::string& text : BatchMessages(outcomes, target.folder))
    ui.MessageBox(text, MsgIcon::kInformation);
}

}  // namespace tvo
