/*
 * Keeps the books of one recover command: the entries it created and the record that each folder
 * serves. Notes and claims take an open descriptor, questions take a directory and a name, and
 * both come down to a device and inode pair that is looked up beside the path. A match on either
 * is enough.
 */
#include "recovery/batch_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tvo {

namespace {

using Identity = std::pair<uint64_t, uint64_t>;

Identity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<Identity> IdentityOfFd(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

// A symbolic link is identified as itself, so a link to a created file does not pass for that file
// by its inode.
std::optional<Identity> IdentityOfEntry(int dirfd, const std::string& name) {
  struct stat st;
  if (dirfd < 0 || fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return IdentityOf(st);
}

}  // namespace

void BatchOutputs::NoteCreated(int fd, const std::string& path) {
  // The path is noted even when fstat fails, so Created can still find the entry by it.
  createdPaths_.insert(path);
  if (auto id = IdentityOfFd(fd)) created_.insert(*id);
}

bool BatchOutputs::Created(int dirfd, const std::string& name, const std::string& path) const {
  if (createdPaths_.count(path)) return true;
  auto id = IdentityOfEntry(dirfd, name);
  return id && created_.count(*id) != 0;
}

// The identity is asked first and outranks the path.
int64_t BatchOutputs::FolderUser(const std::optional<Identity>& id, const std::string& path) const {
  if (id) {
    auto it = folderRecord_.find(*id);
    if (it != folderRecord_.end()) return it->second;
  }
  auto it = folderPathRecord_.find(path);
  return it == folderPathRecord_.end() ? -1 : it->second;
}

bool BatchOutputs::ClaimFolder(int fd, const std::string& path, int64_t record) {
  const std::optional<Identity> id = IdentityOfFd(fd);
  const int64_t user = FolderUser(id, path);
  // A record may claim its folder again: if record 7 holds it, 7 gets true and 9 gets false.
  if (user >= 0 && user != record) return false;
  // emplace keeps an entry that is already there, so the first claim stands.
  if (id) folderRecord_.emplace(*id, record);
  folderPathRecord_.emplace(path, record);
  return true;
}

bool BatchOutputs::ClaimedByOther(int dirfd, const std::string& name, const std::string& path,
                                  int64_t record) const {
  const int64_t user = FolderUser(IdentityOfEntry(dirfd, name), path);
  return user >= 0 && user != record;
}

const BatchOutputs::Folder* BatchOutputs::FolderOf(int64_t record) const {
  auto it = folders_.find(record);
  return it == folders_.end() ? nullptr : &it->second;
}

void BatchOutputs::SetFolderOf(int64_t record, Folder folder) {
  folders_[record] = std::move(folder);
}

}  // namespace tvo
