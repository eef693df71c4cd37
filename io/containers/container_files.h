// What the container formats share: the files a container names (parents, extents,
// backing files) and how they are found, and the shape of the container libraries'
// errors and names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tvo {

// A chain of differencing images or backing files longer than this is not followed.
inline constexpr int kMaxParents = 16;

inline bool IsPlausibleSectorSize(uint32_t s) {
  return s >= 512 && s <= 4096 && (s & (s - 1)) == 0;
}

std::string BaseName(const std::string& path);
std::string DirName(const std::string& path);
// A regular file is there.
bool FileExists(const std::string& path);
// The file starts with the len bytes of magic (at most 16).
bool StartsWithBytes(const std::string& path, const char* magic, size_t len);

// A file named by a container (a parent, an extent, a backing file): absolute as it
// stands when it is there, else relative to the container's folder; a Windows path
// ("C:\VMs\base.vhd") is looked for by its last component next to the container.
std::string ResolveNamedFile(const std::string& container, const std::string& named);

// The innermost line of a library error's backtrace, made readable (see the .cpp).
std::string LibraryErrorLine(const char* text, size_t size);

// The libraries' errors all have the same shape: a backtrace of messages from the
// innermost call to the outermost, "function: message.". Takes the error (freeing it)
// and gives its innermost line as LibraryErrorLine makes it.
template <typename Error, typename Print, typename Free>
std::string TakeLibraryError(Error** error, Print backtrace, Free release) {
  if (!error || !*error) return {};
  char text[4096] = {};
  backtrace(*error, text, sizeof text);
  release(error);
  return LibraryErrorLine(text, sizeof text);
}

// A UTF-8 name that the library hands out as a size and then the bytes (a parent, a
// backing file, an extent); "" when there is none.
template <typename Object, typename GetSize, typename Get>
std::string LibraryName(Object* object, GetSize getSize, Get get) {
  size_t n = 0;
  if (getSize(object, &n, nullptr) != 1 || n <= 1 || n >= 65536) return {};
  std::string buf(n, '\0');
  if (get(object, reinterpret_cast<uint8_t*>(buf.data()), n, nullptr) != 1) return {};
  return buf.c_str();
}

}  // namespace tvo
