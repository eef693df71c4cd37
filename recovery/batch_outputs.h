// What one recover command has created in the target folder, so that a name the
// command took itself does not refuse a later find of the same name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scan/recover_result.h"

namespace tvo {

// One level of the folder path below the target that receives a file
// (--keep-paths): the folder's name and the record it stands for (its index in
// FoundEntryTable; -1 when no record stands behind it, and then the folder is
// only made when missing).
struct OutputFolder {
  std::string name;
  int64_t record = -1;
};

// Every file written and folder made by one command, and the folder that each
// folder record was given. It lives in the batch and is handed to each
// RecoverFoundEntry; nothing of it outlives the command.
//
// An entry is known by its path below the target and by its device and inode:
// the path holds where inode numbers are not stable (FUSE file systems number a
// node per lookup), the inode where the target folds case (a name that differs
// from the command's own only in case is still the command's file).
class BatchOutputs {
 public:
  // The folder that a folder record was given below its parent, and the add-on
  // (100, 200, 300) its name carries; 0 when it kept its own name.
  struct Folder {
    std::string name;
    NameAddOn addOn = NameAddOn::kNone;
  };

  // Remembers the file or folder open at fd, path below the target, as one this
  // command created.
  void NoteCreated(int fd, const std::string& path);
  // The entry name of dirfd, path below the target, is one this command created.
  bool Created(int dirfd, const std::string& name, const std::string& path) const;

  // Lets the folder open at fd, path below the target, receive the files of
  // record: true when no other record of this command uses it (it is the
  // record's from now on), false when another one does, so the two must be kept
  // apart.
  bool ClaimFolder(int fd, const std::string& path, int64_t record);
  // The entry name of dirfd, path below the target, is a folder that another
  // record of this command uses.
  bool ClaimedByOther(int dirfd, const std::string& name, const std::string& path,
                      int64_t record) const;

  const Folder* FolderOf(int64_t record) const;
  void SetFolderOf(int64_t record, Folder folder);

  // A folder this command made, path below the target, for the files of record;
  // once the batch has written everything, it gets the record's times.
  void NoteFolderMade(const std::string& path, int64_t record) { made_.emplace_back(path, record); }
  const std::vector<std::pair<std::string, int64_t>>& FoldersMade() const { return made_; }

 private:
  using Identity = std::pair<uint64_t, uint64_t>;  // st_dev, st_ino
  // The record that uses a folder, by its identity or its path; -1 when none.
  int64_t FolderUser(const std::optional<Identity>& id, const std::string& path) const;

  std::set<Identity> created_;
  std::set<std::string> createdPaths_;
  std::map<Identity, int64_t> folderRecord_;
  std::map<std::string, int64_t> folderPathRecord_;
  std::map<int64_t, Folder> folders_;
  std::vector<std::pair<std::string, int64_t>> made_;
};

}  // namespace tvo
