/*
 * Turns the names and errors that container images and their libraries give into usable paths and
 * short messages. Paths are worked out from the strings alone, except that an absolute name is
 * first looked up on disk, so a resolved path may still name no file. The functions share no
 * state.
 */
#include "io/containers/container_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/sector_source.h"

namespace tvo {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  // "/base.vhd" gives "/" and "base.vhd" gives ".", so the result is never empty.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool StartsWithBytes(const std::string& path, const char* magic, size_t len) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[16] = {};
  // The length is tested first because head holds only 16 bytes; a longer magic never matches.
  const bool ok =
      len <= sizeof head && ReadExactlyAt(fd, head, len, 0) && std::memcmp(head, magic, len) == 0;
  ::close(fd);
  return ok;
}

std::string ResolveNamedFile(const std::string& container, const std::string& named) {
  if (!named.empty() && named[0] == '/' && FileExists(named)) return named;
  std::string name = named;
  if (name.find('\\') != std::string::npos || (name.size() > 1 && name[1] == ':')) {
    const size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos) name = name.substr(sep + 1);
  }
  // An absolute path that was not found comes back unchanged, not joined to the container's
  // folder.
  if (!name.empty() && name[0] == '/') return name;
  const std::string dir = DirName(container);
  // With no folder in the container's path the bare name already resolves against the same working
  // directory.
  if (container.find('/') == std::string::npos) return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The innermost message says what was found wrong; its function names the structure
// ("libvhdi_file_footer_read_data" -> "file footer").
std::string LibraryErrorLine(const char* text, size_t size) {
  // The text may fill its buffer with no terminating zero, hence the bounded length.
  std::string line(text, ::strnlen(text, size));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
  const size_t colon = line.find(": ");
  if (colon == std::string::npos || line.compare(0, 3, "lib") != 0) return line;
  std::string where = line.substr(0, colon);
  const size_t first = where.find('_');
  where = first == std::string::npos ? std::string() : where.substr(first + 1);
  // At most one ending is cut, and never the whole name: "file_footer_read_data" becomes
  // "file_footer".
  for (const char* tail :
       {"_read_file_io_handle", "_read_data", "_read_element_data", "_read", "_open"}) {
    const size_t n = std::strlen(tail);
    if (where.size() > n && where.compare(where.size() - n, n, tail) == 0) {
      where.resize(where.size() - n);
      break;
    }
  }
  std::replace(where.begin(), where.end(), '_', ' ');
  const std::string what = line.substr(colon + 2);
  return where.empty() ? what : where + ": " + what;
}

}  // namespace tvo
