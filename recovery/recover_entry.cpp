// RecoverFoundEntry: the frame that both file systems share. Every output file is
// created new, relative to the target folder's descriptor, and the copy writes
// through that one descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>

#include "fs/engine.h"
#include "os/file_times.h"
#include "os/output_files.h"
#include "recovery/data_writer.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "scan/volume_scan.h"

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

// A probe that stands in when a file named like the probe is already there (it is
// not ours to remove): a new name of the same family, created exclusively.
bool ProbeWithUniqueName(int dirfd) {
  unsigned counter = 0;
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

namespace {

// What trying one candidate name gave.
enum class Attempt { kTaken, kFailed, kAccepted };

// The candidates of the default name for name, in their order: its own base
// first (unless startNumbered), then "TVX_%04u" up to 9999, each with the name's
// extension and, when that one cannot be made, ".TVX". A candidate that is taken
// moves on to the next number at once. Returns the add-on of the accepted
// candidate, or nothing when none was accepted.
std::optional<NameAddOn> SearchDefaultName(
    const std::string& name, bool startNumbered,
    const std::function<Attempt(const std::string&)>& attempt, std::string* chosen) {
  const size_t dot = name.find('.');
  std::string ownBase = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  // "." and ".." are all dots: there is no extension to keep.
  if (name == "." || name == "..") ext.clear();

  bool numbered = startNumbered;
  unsigned n = 1;
  for (;;) {
    std::string base = ownBase;
    if (numbered) {
      char text[16];
      std::snprintf(text, sizeof text, "TVX_%04u", n);
      base = text;
    }
    const Attempt a = attempt(base + ext);
    if (a == Attempt::kAccepted) {
      *chosen = base + ext;
      return NameAddOnOf(numbered, false);
    }
    if (a == Attempt::kFailed && !ext.empty() && attempt(base + ".TVX") == Attempt::kAccepted) {
      *chosen = base + ".TVX";
      return NameAddOnOf(numbered, true);
    }
    if (numbered) ++n;
    numbered = true;
    if (n > 9999) return std::nullopt;
  }
}

// The add-ons of a file's own name and of its folders' names, joined: a numbered
// name anywhere gives a numbered name, a default extension anywhere a default
// extension.
NameAddOn JoinAddOns(NameAddOn a, NameAddOn b) {
  auto numbered = [](NameAddOn x) {
    return x == NameAddOn::kNumberedName || x == NameAddOn::kNumberedNameAndExtension;
  };
  auto extension = [](NameAddOn x) {
    return x == NameAddOn::kDefaultExtension || x == NameAddOn::kNumberedNameAndExtension;
  };
  return NameAddOnOf(numbered(a) || numbered(b), extension(a) || extension(b));
}

// Tries one folder name for the record in dirfd (parent below the target): made
// new, or an existing folder that no other record of this command uses. On
// acceptance *fd is the folder, entered.
Attempt TryOutputFolder(int dirfd, const std::string& parent, const std::string& candidate,
                        int64_t record, BatchOutputs& outputs, int* fd) {
  if (!IsSafeComponent(candidate)) return Attempt::kFailed;
  const bool made = mkdirat(dirfd, candidate.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) return Attempt::kFailed;
  const int entered =
      openat(dirfd, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Something else of that name (a file, a symlink) is no folder to enter.
  if (entered < 0) return made ? Attempt::kFailed : Attempt::kTaken;
  const std::string path = JoinPath(parent, candidate);
  if (made) {
    outputs.NoteCreated(entered, path);
    outputs.NoteFolderMade(path, record);
  }
  if (!outputs.ClaimFolder(entered, path, record)) {
    ::close(entered);
    return Attempt::kTaken;
  }
  *fd = entered;
  return Attempt::kAccepted;
}

// Enters the folder of one level of the output path below dirfd. A folder record
// keeps its own name unless a folder of that name already serves another record
// of this command, or the name is taken by a file the command wrote: then it takes
// the numbered default name, and every later file of the record goes there too.
// parent is dirfd's path below the target. Returns the entered folder (or -1),
// its name in *name and its add-on in *addOn.
int EnterOutputFolder(int dirfd, const std::string& parent, const OutputFolder& step,
                      BatchOutputs* outputs, std::string* name, NameAddOn* addOn) {
  *name = step.name;
  *addOn = NameAddOn::kNone;
  if (!outputs || step.record < 0) return MakeAndEnterFolder(dirfd, step.name);
  if (const BatchOutputs::Folder* known = outputs->FolderOf(step.record)) {
    *name = known->name;
    *addOn = known->addOn;
    return MakeAndEnterFolder(dirfd, known->name);
  }
  int fd = -1;
  const Attempt own = TryOutputFolder(dirfd, parent, step.name, step.record, *outputs, &fd);
  if (own != Attempt::kAccepted) {
    // A name taken by something that was there before the command, or one that
    // cannot be made, is no folder of this command's to keep apart from.
    const std::string path = JoinPath(parent, step.name);
    const bool ours =
        own == Attempt::kTaken && (outputs->Created(dirfd, step.name, path) ||
                                   outputs->ClaimedByOther(dirfd, step.name, path, step.record));
    if (!ours) return -1;
    const std::optional<NameAddOn> found = SearchDefaultName(
        step.name, true,
        [&](const std::string& c) {
          return TryOutputFolder(dirfd, parent, c, step.record, *outputs, &fd);
        },
        name);
    if (!found) return -1;
    *addOn = *found;
  }
  outputs->SetFolderOf(step.record, {*name, *addOn});
  return fd;
}

}  // namespace

std::optional<NameAddOn> DefaultNameSearch(int dirfd, const std::string& name, bool startNumbered,
                                           std::string* chosen, int* fd) {
  *fd = -1;
  // A candidate that would not stay one name inside the folder counts as one that
  // cannot be created.
  return SearchDefaultName(
      name, startNumbered,
      [&](const std::string& candidate) {
        if (!IsSafeComponent(candidate)) return Attempt::kFailed;
        if (EntryExists(dirfd, candidate)) return Attempt::kTaken;
        int err = 0;
        *fd = CreateNewFile(dirfd, candidate, &err);
        return *fd >= 0 ? Attempt::kAccepted : Attempt::kFailed;
      },
      chosen);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

RecoverResult RecoverFoundEntry(VolumeScan& scan, RecoveryTarget& target, int64_t index,
                                std::string* outputPath, const std::vector<OutputFolder>& subFolder,
                                BatchOutputs* outputs) {
  using enum RecoverBase;
  if (outputPath) outputPath->clear();

  FoundEntry e;
  {
    std::lock_guard lock(scan.Entries().Mutex());
    e = scan.Entries().GetAt(index);
  }

  // Compressed and sparse files are recovered; encrypted ones cannot be.
  if (e.dataFlags & kDataEncrypted) return kEncrypted;

  EngineScan* engine = scan.volume ? EngineScanOf(scan) : nullptr;
  if (!engine) return kUnknownFileSystem;
  RecoverBase refused = kUnknownFileSystem;
  const std::unique_ptr<FindData> data = engine->OpenData(e, &refused);
  if (!data) return refused;

  std::string name =
      scan.volume->engine ? scan.volume->engine->RecoveredName(e) : e.name.str();
  if (!name.empty() && name[0] == '?') name[0] = '_';

  Fd targetFd(OpenFolder(target.folder));
  if (!target.probed) {
    target.probed = true;
    if (targetFd.get() < 0 || !ProbeTargetFolder(targetFd.get())) return kTargetRefused;
  }
  if (targetFd.get() < 0) return kTargetRefused;

  // --keep-paths: the file goes into its folder path below the target.
  std::string folderPath = target.folder;
  std::string below;  // the same path below the target
  Fd dir(dup(targetFd.get()));
  NameAddOn folderAddOn = NameAddOn::kNone;
  for (const OutputFolder& step : subFolder) {
    std::string made;
    NameAddOn stepAddOn = NameAddOn::kNone;
    int next = EnterOutputFolder(dir.get(), below, step, outputs, &made, &stepAddOn);
    if (next < 0) return kNoOutputName;
    dir.reset(next);
    folderPath = JoinPath(folderPath, made);
    below = JoinPath(below, made);
    folderAddOn = JoinAddOns(folderAddOn, stepAddOn);
  }
  if (dir.get() < 0) return kTargetRefused;

  // The existence test and the creation are one exclusive create; a name that
  // would leave the folder never reaches it and takes the default name. A name
  // that was there before the command is left alone (10); one that a file of
  // this same command took is no reason to lose this file: it takes the
  // numbered default name.
  NameAddOn addOn = NameAddOn::kNone;
  Fd out;
  const bool safe = IsSafeComponent(name);
  bool ownName = safe;
  if (safe && EntryExists(dir.get(), name)) {
    if (!outputs || !outputs->Created(dir.get(), name, JoinPath(below, name))) return kNameExists;
    ownName = false;
  }
  if (ownName) {
    int err = 0;
    out.reset(CreateNewFile(dir.get(), name, &err));
    if (out.get() < 0 && err == EEXIST) {
      if (!outputs || !outputs->Created(dir.get(), name, JoinPath(below, name))) return kNameExists;
      ownName = false;
    }
  }
  if (out.get() < 0) {
    std::string chosen;
    int fd = -1;
    // The own name has been tried already when it was safe and free, or is
    // taken by this command: the search starts with the numbered names then.
    const std::optional<NameAddOn> found =
        DefaultNameSearch(dir.get(), name, !safe || !ownName, &chosen, &fd);
    if (!found) return kNoOutputName;
    addOn = *found;
    out.reset(fd);
    name = chosen;
  }
  if (outputs) outputs->NoteCreated(out.get(), JoinPath(below, name));
  addOn = JoinAddOns(addOn, folderAddOn);
  if (outputPath) *outputPath = JoinPath(folderPath, name);

  RecoverBase result = WriteFindData(*data, out.get());
  // The times of the volume, once the data is in: a later write would change them.
  SetFileTimes(out.get(), e.modified, e.accessed);
  // A write that the file system refuses only at close lost data like a short write.
  if (!out.Close()) result = kShortWrite;
  return {result, addOn};
}

}  // namespace tvo
