// Telling an image's kind by its content, and opening it through the source of its
// format; the texts of the opening's errors.
#include "io/containers/image_containers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "io/block_cache.h"
#include "io/byte_reader.h"
#include "io/containers/container_files.h"
#include "io/containers/ewf_source.h"
#include "io/containers/qcow_source.h"
#include "io/containers/vhd_layout.h"
#include "io/containers/vhd_source.h"
#include "io/containers/vmdk_source.h"

namespace tvo {

namespace {

// Reads up to len bytes at off; the count read, or -1 with errno.
ssize_t ReadSome(int fd, void* buf, size_t len, off_t off) {
  size_t done = 0;
  while (done < len) {
    ssize_t n =
        ::pread(fd, static_cast<uint8_t*>(buf) + done, len - done, off + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The kind that the first bytes of a file (and the last 512 of it) show; kRaw when
// none. *unsupported is set for kinds that cannot be read here.
ImageKind KindOfContent(const uint8_t* head, size_t headLen, const uint8_t* tail, size_t tailLen,
                        uint64_t fileSize, std::string* unsupported) {
  auto at = [&](const char* magic, size_t len) {
    return headLen >= len && std::memcmp(head, magic, len) == 0;
  };
  if (at("EVF\x09\x0d\x0a\xff\x00", 8)) return ImageKind::kEwf;
  if (at("LVF\x09\x0d\x0a\xff\x00", 8) || at("LEF2\x0d\x0a\x81\x00", 8)) {
    *unsupported = "a logical evidence file holds files, not a disk";
    return ImageKind::kEwf;
  }
  if (at("EVF2\x0d\x0a\x81\x00", 8)) {
    *unsupported = "EWF version 2 (Ex01) cannot be read with this libewf";
    return ImageKind::kEwf;
  }
  if (at("vhdxfile", 8) || at("conectix", 8)) return ImageKind::kVhd;
  if (at("KDMV", 4) || at("COWD", 4) || at("# Disk DescriptorFile", 21)) return ImageKind::kVmdk;
  if (at("QFI\xfb", 4)) return ImageKind::kQcow;
  // A fixed VHD is the raw disk followed by its footer, which gives the disk's size: the
  // last piece of a split one, which ends in the same footer, is no VHD by itself.
  if (tailLen == vhd::kFooterSize && std::memcmp(tail, "conectix", 8) == 0) {
    const ByteReader f(tail, tailLen);
    if (vhd::BigEndian(f, vhd::kFooterDiskType, 4) == vhd::kDiskTypeFixed &&
        vhd::BigEndian(f, vhd::kFooterCurrentSize, 8) == fileSize - vhd::kFooterSize)
      return ImageKind::kVhd;
  }
  return ImageKind::kRaw;
}

}  // namespace

const char* ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kRaw: return "raw";
    case ImageKind::kSplitRaw: return "split raw";
    case ImageKind::kEwf: return "E01";
    case ImageKind::kVhd: return "VHD/VHDX";
    case ImageKind::kVmdk: return "VMDK";
    case ImageKind::kQcow: return "qcow2";
  }
  return "?";
}

namespace {

// The kind that the content of the file at path shows (kRaw for a block device, which
// is read as it stands); false with *error when it cannot be read or shows a kind that
// cannot be read here.
bool DetectContentKind(const std::string& path, ImageKind* kind, ImageError* error) {
  *kind = ImageKind::kRaw;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = {ImageProblem::kCannotOpen, path, {}, errno};
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = {ImageProblem::kCannotOpen, path, {}, errno};
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // A device is read as it stands; what cannot be read at all (a folder) says so here.
    uint8_t byte = 0;
    const bool readable = ReadSome(fd, &byte, 1, 0) >= 0;
    const int e = errno;
    ::close(fd);
    if (!readable) *error = {ImageProblem::kCannotOpen, path, {}, e};
    return readable;
  }
  // A bad sector where a container's magic would lie hides no volume: what cannot be
  // read there shows no container, and the file is read as the raw disk it then is.
  uint8_t head[32] = {}, tail[512] = {};
  ssize_t h = ReadSome(fd, head, sizeof head, 0);
  int e = h < 0 ? errno : 0;
  ssize_t t = 0;
  if (h < 0 && e == EIO) h = 0;
  if (h >= 0 && st.st_size >= 1024) {
    t = ReadSome(fd, tail, sizeof tail, st.st_size - 512);
    if (t < 0) e = errno;
    if (t < 0 && e == EIO) t = 0;
  }
  ::close(fd);
  if (h < 0 || t < 0) {
    *error = {ImageProblem::kCannotOpen, path, {}, e};
    return false;
  }
  std::string unsupported;
  *kind = KindOfContent(head, static_cast<size_t>(h), tail, static_cast<size_t>(t),
                        static_cast<uint64_t>(st.st_size), &unsupported);
  if (!unsupported.empty()) {
    *error = {ImageProblem::kUnsupported, path, unsupported, 0};
    return false;
  }
  return true;
}

}  // namespace

bool DetectImageKind(const std::string& path, ImageKind* kind, ImageError* error) {
  ImageError own;
  const bool ownKnown = DetectContentKind(path, kind, &own);
  if (FileExists(path)) {
    const std::vector<std::string> pieces = SplitRawPieces(path);
    if (!pieces.empty() && pieces[0] != path) {
      // A later piece of a set whose first piece is a raw disk is a piece of that disk,
      // whatever its own first bytes are (a file inside the disk that starts where it
      // was cut, the footer of a split fixed VHD). The pieces of a split container are
      // no raw disk.
      ImageKind firstKind = ImageKind::kRaw;
      ImageError ignored;
      if (DetectContentKind(pieces[0], &firstKind, &ignored) && firstKind == ImageKind::kRaw) {
        *kind = ImageKind::kSplitRaw;
        return true;
      }
    } else if (ownKnown && *kind == ImageKind::kRaw &&
               (!pieces.empty() || !MissingSplitRawPiece(path).empty())) {
      // A piece of a set with a piece missing is refused at the opening, naming it.
      *kind = ImageKind::kSplitRaw;
      return true;
    }
  }
  if (!ownKnown) *error = own;
  return ownKnown;
}

namespace {
std::unique_ptr<SectorSource> OpenWithLibrary(const std::string& path, ImageKind kind,
                                              std::vector<std::string>* files, ImageError* error,
                                              bool* direct, size_t* cacheBlock) {
  switch (kind) {
    case ImageKind::kEwf: return OpenEwf(path, files, error, cacheBlock);
    case ImageKind::kVhd: return OpenVhd(path, files, error, direct);
    case ImageKind::kVmdk: return OpenVmdk(path, files, error, direct);
    case ImageKind::kQcow: return OpenQcow(path, files, error, direct);
    default: return nullptr;
  }
}
}  // namespace

std::unique_ptr<SectorSource> OpenImageSource(const std::string& path, ImageKind kind,
                                              std::vector<std::string>* files, ImageError* error) {
  ImageError scratch;
  if (!error) error = &scratch;
  std::vector<std::string> scratchFiles;
  if (!files) files = &scratchFiles;
  files->clear();
  switch (kind) {
    case ImageKind::kRaw: {
      int e = 0;
      auto src = OpenFileSource(path, 0, 0, &e);
      if (!src)
        *error = {
            e == ENOENT ? ImageProblem::kMissingFile : ImageProblem::kCannotOpen, path, {}, e};
      else
        files->push_back(path);
      return src;
    }
    case ImageKind::kSplitRaw: {
      std::vector<std::string> pieces = SplitRawPieces(path);
      if (pieces.empty()) {
        const std::string missing = MissingSplitRawPiece(path);
        *error = {ImageProblem::kMissingFile, missing.empty() ? path : missing,
                  "a piece of the split image", ENOENT};
        return nullptr;
      }
      if (!CheckSplitRawPieces(pieces, error)) return nullptr;
      auto src = OpenConcatenatedSource(pieces, error);
      if (src) *files = pieces;
      return src;
    }
    case ImageKind::kEwf:
    case ImageKind::kVhd:
    case ImageKind::kVmdk:
    case ImageKind::kQcow: {
      bool direct = false;
      size_t cacheBlock = kMaxCacheBlock;
      std::unique_ptr<SectorSource> src =
          OpenWithLibrary(path, kind, files, error, &direct, &cacheBlock);
      if (!src) return nullptr;
      if (direct || !src->CheapBytes()) return src;
      return MakeBlockCache(std::move(src), cacheBlock,
                            kind == ImageKind::kEwf ? kEwfCacheBytes : kCacheBytes);
    }
  }
  *error = {ImageProblem::kUnsupported, path, "unknown image kind", 0};
  return nullptr;
}


}  // namespace tvo
