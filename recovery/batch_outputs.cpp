#include "recovery/batch_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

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

std::optional<Identity> IdentityOfEntry(int dirfd, const std::string& name) {
  struct stat st;
  if (dirfd < 0 || fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return IdentityOf(st);
}

}  // namespace

void BatchOutputs::NoteCreated(int fd) {
  if (auto id = IdentityOfFd(fd)) created_.insert(*id);
}

bool BatchOutputs::Created(int dirfd, const std::string& name) const {
  auto id = IdentityOfEntry(dirfd, name);
  return id && created_.count(*id) != 0;
}

bool BatchOutputs::ClaimFolder(int fd, int64_t record) {
  auto id = IdentityOfFd(fd);
  if (!id) return false;
  auto [it, inserted] = folderRecord_.emplace(*id, record);
  return inserted || it->second == record;
}

bool BatchOutputs::ClaimedByOther(int dirfd, const std::string& name, int64_t record) const {
  auto id = IdentityOfEntry(dirfd, name);
  if (!id) return false;
  auto it = folderRecord_.find(*id);
  return it != folderRecord_.end() && it->second != record;
}

const BatchOutputs::Folder* BatchOutputs::FolderOf(int64_t record) const {
  auto it = folders_.find(record);
  return it == folders_.end() ? nullptr : &it->second;
}

void BatchOutputs::SetFolderOf(int64_t record, Folder folder) {
  folders_[record] = std::move(folder);
}

}  // namespace tvo
