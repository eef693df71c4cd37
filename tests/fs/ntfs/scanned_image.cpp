#include "tests/fs/ntfs/scanned_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "control/workspace.h"
#include "fs/ntfs/ntfs_recover.h"
#include "fs/ntfs/ntfs_scan.h"
#include "os/drives.h"
#include "fs/registry.h"

namespace tvo::test {

std::string Content(int seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return s;
}

bool ScannedImage::Open(const std::string& imagePath, const FoundEntry* blank) {
  int err = 0;
  const auto letters = ws.driveRegistry.RegisterImage(imagePath, &err);
  if (letters.size() != 1u) {
    ADD_FAILURE() << "cannot register " << imagePath;
    return false;
  }
  v_.driveLetter = letters[0];
  v_.fsName = v_.osFsName = "NTFS";
  if (AnalyzeVolume(ws.driveRegistry, v_) != AnalyzeResult::kAnalyzed) {
    ADD_FAILURE() << "not analysed: " << imagePath;
    return false;
  }
  ws.Scan().source = ws.driveRegistry.OpenDrive(letters[0], &err);
  if (!ws.Scan().source) {
    ADD_FAILURE() << "cannot open " << imagePath;
    return false;
  }
  if (blank) ws.Scan().m_blankEntry = *blank;
  ws.Entries().Add(RoleEntry(ws.Scan().m_blankEntry, EntryRole::kDriveRoot));
  ws.Scan().deletedFilesFound = 0;
  if (ScanNtfsVolume(ws.Scan(), v_) != NtfsScanResult::kScanned) {
    ADD_FAILURE() << "scan failed: " << imagePath;
    return false;
  }
  const FoundEntryTable& t = ws.Entries();
  for (int64_t i = 1; i < t.GetSize(); ++i) {
    std::string p = t[i].name.str();
    for (int64_t a = t.ParentIndex(i); a > 0; a = t.ParentIndex(a))
      p = std::string(t[a].name) + "/" + p;
    byPath_[p] = t[i];
  }
  return true;
}

ScannedImage::~ScannedImage() {}

int ScannedImage::Recover(const std::string& path, std::string* data, uint64_t* allocated) {
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return -1;
  NtfsRecovery r(ws.Scan());
  if (const std::optional<RecoverBase> prepared = r.Prepare(it->second, v_))
    return static_cast<int>(*prepared);
  const std::string out = dir_ / "out";
  ::unlink(out.c_str());
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const int result = static_cast<int>(r.Copy(fd));
  struct stat st {};
  ::fstat(fd, &st);
  ::close(fd);
  if (allocated) *allocated = static_cast<uint64_t>(st.st_blocks) * 512;
  *data = ReadFileBytes(out);
  return result;
}

}  // namespace tvo::test
