// RecoverFoundEntry: the frame that both file systems share. Every output file is
// created new, relative to the target folder's descriptor, and the copy writes
// through that one descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "ntfs/ntfs_recover.h"
#include "platform/file_times.h"
#include "platform/output_files.h"
#include "recovery/fat_recover.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "scan/document.h"

namespace tvo {

namespace {

constexpr const char* kProbeName = "~WIN#&.TMP";

// Closes a descriptor once, on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and says whether the close reported an error (a late ENOSPC).
  bool Close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A probe that stands in when a file named like the probe is already there (it is
// not ours to remove): a new name of the same family, created exclusively.
bool ProbeWithUniqueName(int dirfd) {
  static unsigned counter = 0;
  const unsigned seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "~WIN#&%08x.TMP", seed * 2654435761u + ++counter);
    int err = 0;
    int fd = CreateNewFile(dirfd, name, &err);
    if (fd >= 0) {
      ::close(fd);
      RemoveEntry(dirfd, name);
      return true;
    }
    if (err != EEXIST) return false;
  }
  return false;
}

// The target folder takes new files: the probe file can be created there.
bool ProbeTargetFolder(int dirfd) {
  int err = 0;
  int fd = CreateNewFile(dirfd, kProbeName, &err);
  if (fd >= 0) {
    ::close(fd);
    RemoveEntry(dirfd, kProbeName);
    return true;
  }
  if (err == EEXIST) return ProbeWithUniqueName(dirfd);
  return false;
}

}  // namespace

int DefaultNameSearch(int dirfd, const std::string& name, bool startNumbered, std::string* chosen,
                      int* fd) {
  *fd = -1;
  const size_t dot = name.find('.');
  std::string ownBase = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  // "." and ".." are all dots: there is no extension to keep.
  if (name == "." || name == "..") ext.clear();

  // A candidate that would not stay one name inside the folder counts as one that
  // cannot be created.
  auto tryCreate = [&](const std::string& candidate) {
    if (!IsSafeComponent(candidate)) return -1;
    int err = 0;
    return CreateNewFile(dirfd, candidate, &err);
  };
  auto exists = [&](const std::string& candidate) {
    return IsSafeComponent(candidate) && EntryExists(dirfd, candidate);
  };

  bool numbered = startNumbered;
  unsigned n = 1;
  bool defaultExt = false;
  for (;;) {
    std::string base = ownBase;
    if (numbered) {
      char text[16];
      std::snprintf(text, sizeof text, "TVX_%04u", n);
      base = text;
    }
    bool next = true;
    if (exists(base + ext)) {
      if (numbered) ++n;
      numbered = true;
      next = false;
    }
    if (next) {
      int created = tryCreate(base + ext);
      if (created >= 0) {
        *fd = created;
        *chosen = base + ext;
        break;
      }
      if (!ext.empty() && !exists(base + ".TVX")) {
        created = tryCreate(base + ".TVX");
        if (created >= 0) {
          *fd = created;
          *chosen = base + ".TVX";
          defaultExt = true;
          break;
        }
      }
      if (!numbered)
        numbered = true;
      else
        ++n;
    }
    if (n > 9999) return -1;
  }
  return (numbered ? 100 : 0) + (defaultExt ? 200 : 0);
}

int RecoverFoundEntry(int64_t index, std::string* outputPath,
                      const std::vector<std::string>& subFolder) {
  CTvoDoc* doc = GetScanDocument();
  if (outputPath) outputPath->clear();

  FoundEntry e;
  {
    std::lock_guard lock(doc->Entries().Mutex());
    e = doc->Entries().GetAt(index);
  }
  e.name[kEntryNameSize - 1] = '\0';

  if (e.ntfsDataFlags & 1) return kCompressed;
  if (e.ntfsDataFlags & 2) return kEncrypted;
  if (e.ntfsDataFlags & 4) return kSparse;

  if (!doc->m_pVolume) return kUnknownFileSystem;
  const VolumeInfo& v = *doc->m_pVolume;
  bool fat = false;
  bool restoreCopy = false;
  std::optional<NtfsRecovery> ntfs;
  if (IsFatName(v.fsName)) {
    fat = true;
    if (int r = PrepareFatRecovery(e, v, &restoreCopy)) return r;
  } else if (v.fsName == "NTFS") {
    ntfs.emplace();
    if (int r = ntfs->Prepare(e, v)) return r;
  } else {
    return kUnknownFileSystem;
  }

  std::string name = e.name;
  if (!name.empty() && name[0] == '?') name[0] = '_';

  Fd target(OpenFolder(doc->m_szTargetFolder));
  if (!doc->m_bTargetProbed) {
    doc->m_bTargetProbed = 1;
    if (target.get() < 0 || !ProbeTargetFolder(target.get())) return kTargetRefused;
  }
  if (target.get() < 0) return kTargetRefused;

  // --keep-paths: the file goes into its folder path below the target.
  std::string folderPath = doc->m_szTargetFolder;
  Fd dir(dup(target.get()));
  for (const std::string& component : subFolder) {
    int next = MakeAndEnterFolder(dir.get(), component);
    if (next < 0) return kNoOutputName;
    dir.reset(next);
    folderPath = JoinPath(folderPath, component);
  }
  if (dir.get() < 0) return kTargetRefused;

  // The existence test and the creation are one exclusive create; a name that
  // would leave the folder never reaches it and takes the default name.
  int addOn = 0;
  Fd out;
  const bool safe = IsSafeComponent(name);
  if (safe && EntryExists(dir.get(), name)) return kNameExists;
  if (safe) {
    int err = 0;
    out.reset(CreateNewFile(dir.get(), name, &err));
    if (out.get() < 0 && err == EEXIST) return kNameExists;
  }
  if (out.get() < 0) {
    std::string chosen;
    int fd = -1;
    addOn = DefaultNameSearch(dir.get(), name, !safe, &chosen, &fd);
    if (addOn < 0) return kNoOutputName;
    out.reset(fd);
    name = chosen;
  }
  if (outputPath) *outputPath = JoinPath(folderPath, name);

  int result;
  if (fat)
    result = restoreCopy ? CopyRestoreChain(e, v, out.get()) : CopyFreeClusters(e, v, out.get());
  else
    result = ntfs->Copy(out.get());
  // The times of the volume, once the data is in: a later write would change them.
  SetFileTimes(out.get(), e.modified, e.accessed);
  // A write that the file system refuses only at close lost data like a short write.
  if (!out.Close()) result = kShortWrite;
  return result + addOn;
}

}  // namespace tvo
