#include "volume/drive_table.h"

#include "os/drives.h"

namespace tvo {

namespace {

// The name length assumed when the volume does not tell its component length.
constexpr int kDefaultNameBuffer = 260;
// HasDriveTag looks at most this far into a display name.
constexpr size_t kDisplayNameScan = 259;

// An empty path gives the NUL letter, which is then passed to the registry like any other.
char LetterOf(const std::string& rootPath) { return rootPath.empty() ? '\0' : rootPath[0]; }

// ProbeDrive asks for each item of the volume information in a query of its own.
bool QueryComponentLength(DriveRegistry& drives, char letter, int32_t* length) {
  VolumeReport r;
  if (!drives.QueryVolumeInformation(letter, &r)) return false;
  *length = static_cast<int32_t>(r.maxComponentLength);
  return true;
}

bool QueryFsName(DriveRegistry& drives, char letter, size_t bufferSize, std::string* name) {
  VolumeReport r;
  if (!drives.QueryVolumeInformation(letter, &r)) return false;
  // The extra one is for the terminating NUL: "NTFS" needs a buffer of 5.
  if (r.fsName.size() + 1 > bufferSize) return false;  // the name does not fit the buffer
  *name = r.fsName;
  return true;
}

bool QuerySerial(DriveRegistry& drives, char letter, int32_t* serial) {
  VolumeReport r;
  if (!drives.QueryVolumeInformation(letter, &r)) return false;
  *serial = static_cast<int32_t>(r.serial);
  return true;
}

bool QueryFsFlags(DriveRegistry& drives, char letter, int32_t* flags) {
  VolumeReport r;
  if (!drives.QueryVolumeInformation(letter, &r)) return false;
  *flags = static_cast<int32_t>(r.fsFlags);
  return true;
}

}  // namespace

// Tells whether the display name already shows the drive, as "Local Disk (C:)" does for the root
// "C:\". The empty check matters to the loop, which reads d[i + 1] from the first step on.
bool HasDriveTag(const std::string& rootPath, const std::string& displayName) {
  if (displayName.empty()) return false;
  const char letter = LetterOf(rootPath);
  // The text ends at its first NUL, as the shell's buffer does.
  const char* d = displayName.c_str();
  for (size_t i = 0; i < kDisplayNameScan; ++i) {
    if (d[i] == letter && d[i + 1] == ':') return true;
    if (d[i + 1] == '\0') break;
  }
  return false;
}

int GetMediaCode(const DriveRegistry& drives, const std::string& rootPath) {
  return drives.QueryMediaType(LetterOf(rootPath));
}

ProbeResult ProbeDrive(DriveRegistry& drives, IVolumeNotifier& notifier,
                       const std::string& rootPath, bool fullProbe, VolumeInfo& v) {
  const char letter = LetterOf(rootPath);
  v.driveLetter = letter;

  const std::string shown = drives.QueryDisplayName(letter);
  if (HasDriveTag(rootPath, shown)) {
    v.displayName = shown;
  } else {
    std::string bare = rootPath;
    if (!bare.empty() && bare.back() == '\\') bare.pop_back();
    v.displayName = "(" + bare + ")";
  }

  v.driveType = drives.QueryDriveType(letter);
  switch (v.driveType) {
    case kDriveUnknown:
    case kDriveNoRootDir: return ProbeResult::kUnreachable;
    case kDriveFixed: v.iconIndex = 10; break;
    case kDriveCdRom:
      v.iconIndex = 12;
      if (!fullProbe) return ProbeResult::kUnreachable;
      break;
    case kDriveRemovable:
      v.mediaCode = GetMediaCode(drives, rootPath);
      v.iconIndex = (v.mediaCode == 350 || v.mediaCode == 525 || v.mediaCode == 800) ? 9 : 11;
      if (!fullProbe) return ProbeResult::kMediaOnly;
      break;
    default: break;
  }
  if (v.driveType == kDriveRemote) return ProbeResult::kUnreachable;

  size_t nameBuffer = kDefaultNameBuffer;
  int32_t length = -1;
  if (QueryComponentLength(drives, letter, &length)) {
    v.maxComponentLength = length;
    nameBuffer = length > 0 ? static_cast<size_t>(length) : 0;
  } else {
    v.maxComponentLength = -1;
    notifier.RootUnreachable(rootPath);
    if (v.driveType == kDriveRemovable || v.driveType == kDriveCdRom) {
      v.fsName.clear();
      v.osFsName.clear();
      v.serialNumber = -1;
      v.maxComponentLength = -1;
      v.fsFlags = -1;
      return ProbeResult::kUnreachable;
    }
  }

  std::string fsName;
  if (QueryFsName(drives, letter, nameBuffer, &fsName)) {
    v.osFsName = fsName;
    v.fsName = fsName;
  } else {
    v.osFsName.clear();
  }

  int32_t serial = -1;
  v.serialNumber = QuerySerial(drives, letter, &serial) ? serial : -1;

  int32_t flags = -1;
  if (QueryFsFlags(drives, letter, &flags)) {
    v.fsFlags = flags;
    return ProbeResult::kProbed;
  }
  v.fsFlags = -1;
  return ProbeResult::kNoFlags;
}

std::vector<VolumeInfo> BuildDriveTable(DriveRegistry& drives, IVolumeNotifier& notifier) {
  const uint32_t mask = drives.LogicalDriveMask();
  std::vector<VolumeInfo> table;
  VolumeInfo scratch;
  uint32_t bits = mask;
  for (int bit = 0; bit < 26 && bits != 0; ++bit) {
    const uint32_t b = 1u << bit;
    if (!(bits & b)) continue;
    // Clearing each handled bit lets the loop stop after the highest drive: a mask of 0x0C yields
    // C and D and ends there. Bits above 25 have no letter and are ignored.
    bits &= ~b;
    std::string root = "?:\\";
    root[0] = static_cast<char>('A' + bit);
    // scratch serves every drive, and ProbeDrive may return before setting all fields, so values
    // of the previous drive would otherwise carry over.
    scratch.Reset();
    const ProbeResult result = ProbeDrive(drives, notifier, root, false, scratch);
    // kMediaOnly and kNoFlags drives are kept too, so an entry may lack its file-system name or
    // flags.
    if (result != ProbeResult::kUnreachable && scratch.driveType != kDriveUnknown &&
        scratch.driveType != kDriveNoRootDir) {
      VolumeInfo copy;
      copy.Assign(scratch);
      table.push_back(copy);
    }
  }
  return table;
}

// The index is a position in the table, not the letter's number: with only C and D present, C is
// 0. The table holds capitals, so 'c' gives -1.
int DriveIndexOfLetter(const std::vector<VolumeInfo>& table, char letter) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].driveLetter == letter) return static_cast<int>(i);
  return -1;
}

}  // namespace tvo
