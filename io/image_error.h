// Why an image could not be opened, for every kind of image source.
#pragma once

#include <string>

namespace tvo {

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

}  // namespace tvo
