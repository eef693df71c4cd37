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

// Gives the command a volume handle of its own while the caller holds the scan's
// workers paused; the destructor is the command's "finish", so every return passes
// through it.
class BatchScope {
 public:
  explicit BatchScope(VolumeScan& scan) : scan_(scan) {
    saved_ = scan_.source;
    // A handle that cannot be opened is not reported
    // here: the batch's reads fail and each file ends with base code 6.
    int err = 0;
    const char letter = scan_.volume ? scan_.volume->driveLetter : '?';
    scan_.source = std::shared_ptr<SectorSource>(scan_.Drives().OpenDrive(letter, &err));
  }
  ~BatchScope() { scan_.source = saved_; }
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;

 private:
  VolumeScan& scan_;
  std::shared_ptr<SectorSource> saved_;
};

// The folders the batch made get the times of their records, now that no more
// files go into them. Each is entered from the target level by level, never
// through a symlink.
void SetMadeFolderTimes(VolumeScan& scan, const std::string& target, const BatchOutputs& outputs) {
  // A folder that cannot be looked up or entered is skipped without a message; the others still
  // get their times.
  for (const auto& [path, record] : outputs.FoldersMade()) {
    FoundEntry e;
    {
      // The record is copied under the table lock, and the lock is gone before the folder is
      // opened.
      std::lock_guard lock(scan.Entries().Mutex());
      if (record < 0 || record >= scan.Entries().GetSize()) continue;
      e = scan.Entries().GetAt(record);
    }
    if (!e.modified.known && !e.accessed.known) continue;
    int fd = OpenFolder(target);
    // For "a/b" (size 3) the first pass opens "a" and sets begin to 2; the second finds no slash,
    // opens "b" and sets begin to 4, which ends the loop with fd on the last level.
    for (size_t begin = 0; fd >= 0 && begin <= path.size();) {
      size_t slash = path.find('/', begin);
      if (slash == std::string::npos) slash = path.size();
      const std::string name = path.substr(begin, slash - begin);
      // The name is resolved against the level opened before it, so the parent is closed only
      // after this call. A failure leaves fd at -1, which ends the walk and skips the folder.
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

// Flags are only ever raised, except allRecovered, which starts true and is cleared. The order of
// outcomes therefore does not matter, and one result can raise a name flag as well as a base flag.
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
    // Of these, 8 and 12 still reach the user, through the stop box that BatchMessages adds.
    default: break;  // 3, 8, 12, 20, 21: no flag
  }
}

std::vector<RecoverNotice> SummaryNotices(const RecoverySummary& s,
                                          const std::string& targetFolder) {
  using enum TextId;
  const std::pair<bool, TextId> boxes[] = {
      {s.recovered, kRecoveredTo},
      {s.folderSelected, kFolderSelected},
      {s.nameExists, kNameExists},
      {s.fragmented, kFragmented},
      {s.invalidNames, kInvalidNames},
      {s.fileSystemError, kFileSystemError},
      {s.spaceAllocated, kSpaceAllocated},
      {!s.allRecovered, kSomeNotRecovered},
      {s.compressed, kCompressedUnsupported},
      {s.encrypted, kEncryptedUnsupported},
      {s.sparse, kSparseUnsupported},
      {s.damagedData, kDamagedData},
      {s.incompleteData, kIncompleteData},
      {s.readError, kSectorsUnreadable},
      {s.defaultExtension, kDefaultExtension},
      {s.defaultName, kDefaultName},
  };
  std::vector<RecoverNotice> out;
  for (const auto& [shown, text] : boxes)
    if (shown) out.push_back({text, MsgIcon::kInformation, targetFolder});
  return out;
}

std::vector<RecoverNotice> BatchNotices(const std::vector<BatchOutcome>& outcomes,
                                        const std::string& targetFolder) {
  RecoverySummary s;
  std::vector<RecoverNotice> notices;
  for (const BatchOutcome& r : outcomes) {
    s.Apply(r);
    if (!r) continue;
    if (r->base == RecoverBase::kTargetRefused) {
      notices.push_back({TextId::kTargetRefused, MsgIcon::kInformation, targetFolder});
      break;
    }
    if (r->base == RecoverBase::kShortWrite) {
      notices.push_back({TextId::kDiskFull, MsgIcon::kInformation, targetFolder});
      break;
    }
  }
  for (RecoverNotice& n : SummaryNotices(s, targetFolder)) notices.push_back(std::move(n));
  return notices;
}

bool VolumeUnchanged(VolumeScan& scan) {
  if (!scan.volume) return false;
  const VolumeInfo& v = *scan.volume;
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

void RunRecoverCommand(VolumeScan& scan, const TargetDriveCheck& targetCheck,
                       std::string& targetFolder, const RecoverCommand& command,
                       const RecoverNotices& notify) {
  auto box = [&notify](TextId text, MsgIcon icon) {
    if (notify) notify({text, icon, {}});
  };
  BatchScope batch(scan);
  RecoveryTarget target;

  const std::vector<int64_t> selected =
      command.selection ? command.selection() : std::vector<int64_t>{};
  if (selected.empty()) {
    box(TextId::kNothingSelected, MsgIcon::kInformation);
    return;
  }
  if (!command.chooseTarget || !command.chooseTarget(targetFolder)) return;
  target.folder = targetFolder;

  const char letter = scan.volume ? scan.volume->driveLetter : '?';
  if (targetCheck.OnScannedDrive(target.folder, letter)) {
    box(TextId::kSameDrive, MsgIcon::kWarning);
    return;
  }
  if (!VolumeUnchanged(scan)) {
    box(TextId::kDiskChanged, MsgIcon::kWarning);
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
  for (const RecoverNotice& n : BatchNotices(outcomes, target.folder))
    if (notify) notify(n);
}

}  // namespace tvo
