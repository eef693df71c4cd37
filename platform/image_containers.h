// Disk-image containers: E01 (and its .E02... segments), VHD and VHDX, VMDK, qcow2 and
// raw images split into pieces. Each is read-only behind the SectorSource interface, so
// that everything above reads it as it reads a raw image. The kind is told by content;
// a split raw image also by the names of its pieces, never by an extension alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sector_source.h"

namespace tvo {

enum class ImageKind : int {
  kRaw = 0,
  kSplitRaw = 1,
  kEwf = 2,
  kVhd = 3,  // VHD and VHDX
  kVmdk = 4,
  kQcow = 5,
};

// Why an image could not be opened. file names the file at fault (a segment, an
// extent, a parent or backing file, or the image itself).
enum class ImageProblem : int {
  kNone = 0,
  kCannotOpen,   // the file cannot be opened or read: sysErrno says why
  kTooShort,     // shorter than one sector
  kMissingFile,  // a segment, extent, parent or backing file is not there
  kDamaged,      // the container's own structures are broken or cut short
  kEncrypted,    // an encrypted container: no key to read it with
  kUnsupported,  // a variant that cannot be read here
  kWrongParent,  // the parent is not the image the differencing image was made from
  kEmpty,        // the container holds no bytes of a disk
};

struct ImageError {
  ImageProblem problem = ImageProblem::kNone;
  std::string file;
  std::string detail;  // the library's own words, or what is unsupported
  int sysErrno = 0;

  // True when the container itself is at fault (a missing segment, a damaged header, ...)
  // rather than the file not opening at all, which the callers report as for a raw image.
  bool ContainerAtFault() const {
    return problem != ImageProblem::kNone && problem != ImageProblem::kCannotOpen;
  }
};

// "file: what is wrong", for the terminal, and the same for the window in Chinese.
std::string ImageErrorText(const ImageError& e);
std::string ImageErrorTextZh(const ImageError& e);

// The name of a kind as the user knows it ("E01", "VHD/VHDX", "qcow2", ...).
const char* ImageKindName(ImageKind kind);

// Tells the kind of the image at path by its first bytes (and its last sector for a
// fixed VHD, whose only header is a footer); kRaw for anything else. A split raw
// image is a file named name.001/name.aa (or any later piece) whose next piece is
// there and whose first piece is no container. False with *error when the file
// cannot be read at all.
bool DetectImageKind(const std::string& path, ImageKind* kind, ImageError* error);

// Opens the image read-only as one source over the whole virtual disk. *files gets
// every host file whose bytes the disk is made of (segments, pieces, extents,
// parents, backing files), the first being the one that names the image. Null with
// *error when the image cannot be opened.
std::unique_ptr<SectorSource> OpenImageSource(const std::string& path, ImageKind kind,
                                              std::vector<std::string>* files, ImageError* error);

// The window [offset, offset + length) of a source (length 0: to its end): a
// partition inside a container.
std::unique_ptr<SectorSource> MakeWindowSource(std::unique_ptr<SectorSource> inner, uint64_t offset,
                                               uint64_t length);

// The pieces of a split raw image that path belongs to, first to last, as long as
// they follow each other without a gap; empty when path is not named as a piece or
// no second piece is there.
std::vector<std::string> SplitRawPieces(const std::string& path);

// One source over files read one after the other. Null with *error when one cannot
// be opened.
std::unique_ptr<SectorSource> OpenConcatenatedSource(const std::vector<std::string>& pieces,
                                                     ImageError* error);

}  // namespace tvo
