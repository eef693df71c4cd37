// Disk-image containers: E01 (and its .E02... segments), VHD and VHDX, VMDK, qcow2 and
// raw images split into pieces. Each is read-only behind the SectorSource interface, so
// that everything above reads it as it reads a raw image. The kind is told by content;
// a split raw image also by the names of its pieces, never by an extension alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/image_error.h"
#include "io/sector_source.h"
#include "io/split_raw_source.h"
#include "io/window_source.h"

namespace tvo {

enum class ImageKind : int {
  kRaw = 0,
  kSplitRaw = 1,
  kEwf = 2,
  kVhd = 3,  // VHD and VHDX
  kVmdk = 4,
  kQcow = 5,
};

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

}  // namespace tvo
