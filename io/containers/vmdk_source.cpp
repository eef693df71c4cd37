/*
 * Opens a VMDK with our own sparse reader where that accepts the file, and otherwise through
 * libvmdk as a chain of handles, from the image named down to its last parent. OpenVmdk walks from
 * child to parent, opening each image and its extents with OpenOneVmdk, and links the handles once
 * the walk has reached the base. Until the finished source takes the chain, OpenVmdk owns it, so
 * each failure closes the handles, fills *error and returns null.
 */
#include "io/containers/vmdk_source.h"

#include <libvmdk.h>

#include <algorithm>
#include <cerrno>

#include "io/containers/container_files.h"
#include "io/containers/vmdk_sparse_source.h"
#include "io/library_chain_source.h"

namespace tvo {

namespace {

std::string VmdkError(libvmdk_error_t** e) {
  return TakeLibraryError(e, libvmdk_error_backtrace_sprint, libvmdk_error_free);
}

// Goes from the image named towards its base, so a child is closed before the parent it is linked
// to. An empty chain is fine, as when the first image fails to open.
void CloseVmdkChain(std::vector<libvmdk_handle_t*>& chain) {
  for (libvmdk_handle_t*& h : chain) {
    libvmdk_handle_close(h, nullptr);
    libvmdk_handle_free(&h, nullptr);
  }
  chain.clear();
}

using VmdkSource =
    LibraryChainSource<libvmdk_handle_t, libvmdk_handle_read_buffer_at_offset, CloseVmdkChain>;

// Opens one VMDK (a descriptor or a sparse file) with its extents; the extents that it
// names go into *files after the file itself.
libvmdk_handle_t* OpenOneVmdk(const std::string& path, std::vector<std::string>* files,
                              ImageError* error) {
  libvmdk_error_t* e = nullptr;
  libvmdk_handle_t* h = nullptr;
  if (libvmdk_handle_initialize(&h, &e) != 1 ||
      libvmdk_handle_open(h, path.c_str(), LIBVMDK_OPEN_READ, &e) != 1) {
    *error = {ImageProblem::kDamaged, path, VmdkError(&e), 0};
    // h is still null when the initialize call was the one that failed.
    if (h) libvmdk_handle_free(&h, nullptr);
    return nullptr;
  }
  const std::string dir = DirName(path);
  // Has to come before the extent files are opened at the end, since it tells the library which
  // folder to find them in.
  libvmdk_handle_set_extent_data_files_path(h, dir.c_str(), dir.size(), nullptr);
  files->push_back(path);
  int extents = 0;
  libvmdk_handle_get_number_of_extents(h, &extents, nullptr);
  for (int i = 0; i < extents; ++i) {
    libvmdk_extent_descriptor_t* x = nullptr;
    if (libvmdk_handle_get_extent_descriptor(h, i, &x, nullptr) != 1 || !x) continue;
    int type = 0;
    libvmdk_extent_descriptor_get_type(x, &type, nullptr);
    // An extent of zeros has no file behind it; the empty name makes the loop pass over it.
    const std::string name = type == LIBVMDK_EXTENT_TYPE_ZERO
                                 ? std::string()
                                 : LibraryName(x, libvmdk_extent_descriptor_get_utf8_filename_size,
                                               libvmdk_extent_descriptor_get_utf8_filename);
    libvmdk_extent_descriptor_free(&x, nullptr);
    if (name.empty()) continue;
    // The extents lie next to the descriptor; one named elsewhere is not followed.
    if (name != BaseName(name)) {
      *error = {ImageProblem::kUnsupported, path,
                "an extent outside the descriptor's folder (" + name + ")", 0};
      libvmdk_handle_close(h, nullptr);
      libvmdk_handle_free(&h, nullptr);
      return nullptr;
    }
    // Built in the same form as path, so that the two can be compared below: beside a bare
    // "disk.vmdk" the extent stays a bare name too.
    const std::string extent =
        path.find('/') == std::string::npos ? BaseName(name) : dir + "/" + BaseName(name);
    // Checked here so that the error names the missing file, which is more use than a general
    // failure from the library.
    if (!FileExists(extent)) {
      *error = {ImageProblem::kMissingFile, extent, "an extent of " + BaseName(path), ENOENT};
      libvmdk_handle_close(h, nullptr);
      libvmdk_handle_free(&h, nullptr);
      return nullptr;
    }
    // Several extents may share one file, and a sparse file may name itself; each file is listed
    // once, across the whole chain.
    if (std::find(files->begin(), files->end(), extent) == files->end() && extent != path)
      files->push_back(extent);
  }
  if (libvmdk_handle_open_extent_data_files(h, &e) != 1) {
    *error = {ImageProblem::kDamaged, path, VmdkError(&e), 0};
    libvmdk_handle_close(h, nullptr);
    libvmdk_handle_free(&h, nullptr);
    return nullptr;
  }
  // The caller owns the handle from here.
  return h;
}

}  // namespace

std::unique_ptr<SectorSource> OpenVmdk(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct) {
  // A single sparse file without a parent is read by our own code, whatever its name.
  bool compressed = false;
  // A null here is no error: the file is then tried through libvmdk, which reports whatever is
  // wrong with it.
  if (std::unique_ptr<SectorSource> own = OpenVmdkSparse(path, &compressed)) {
    *files = {path};
    *direct = !compressed;
    return own;
  }
  std::vector<libvmdk_handle_t*> chain;
  // Collected apart from *files, which is written only on success.
  std::vector<std::string> all;
  std::string current = path;
  for (int depth = 0;; ++depth) {
    // Depth 0 is the image named, so kMaxParents parents may follow it. The limit also ends a
    // chain whose images name each other in a circle.
    if (depth > kMaxParents) {
      *error = {ImageProblem::kUnsupported, current, "more than 16 snapshots in a chain", 0};
      CloseVmdkChain(chain);
      return nullptr;
    }
    // On failure it has already set *error and freed its own handle, leaving only the chain to
    // close.
    libvmdk_handle_t* h = OpenOneVmdk(current, &all, error);
    if (!h) {
      CloseVmdkChain(chain);
      return nullptr;
    }
    if (!chain.empty()) {
      // A snapshot records the content id of the parent it was taken of.
      uint32_t want = 0, have = 0;
      // The ids are compared only when both can be read; otherwise the parent is accepted without
      // this check.
      if (libvmdk_handle_get_parent_content_identifier(chain.back(), &want, nullptr) == 1 &&
          libvmdk_handle_get_content_identifier(h, &have, nullptr) == 1 && want != have) {
        *error = {ImageProblem::kWrongParent, current, "changed since the snapshot was taken", 0};
        // h has not joined the chain yet, so it is closed separately.
        libvmdk_handle_close(h, nullptr);
        libvmdk_handle_free(&h, nullptr);
        CloseVmdkChain(chain);
        return nullptr;
      }
    }
    chain.push_back(h);
    const std::string parent = LibraryName(h, libvmdk_handle_get_utf8_parent_filename_size,
                                           libvmdk_handle_get_utf8_parent_filename);
    if (parent.empty()) break;
    // Resolved against the image that names the parent, which may not be the one first opened.
    const std::string resolved = ResolveNamedFile(current, parent);
    if (!FileExists(resolved)) {
      *error = {ImageProblem::kMissingFile, resolved, "the parent of " + BaseName(current), ENOENT};
      CloseVmdkChain(chain);
      return nullptr;
    }
    current = resolved;
  }
  // Starts at the base: of three images, 2 becomes the parent of 1, then 1 of 0. A single image
  // has nothing to link.
  for (size_t i = chain.size() - 1; i > 0; --i) {
    libvmdk_error_t* e = nullptr;
    if (libvmdk_handle_set_parent_handle(chain[i - 1], chain[i], &e) != 1) {
      *error = {ImageProblem::kDamaged, path, VmdkError(&e), 0};
      CloseVmdkChain(chain);
      return nullptr;
    }
  }
  // Stays 0 when the call fails, so a disk of unknown size is refused as empty.
  size64_t size = 0;
  libvmdk_handle_get_media_size(chain[0], &size, nullptr);
  if (size == 0) {
    *error = {ImageProblem::kEmpty, path, {}, 0};
    CloseVmdkChain(chain);
    return nullptr;
  }
  *files = all;
  // Stored whole, a grain costs a copy out of the page cache, which a block cache of
  // ours would only repeat; an inflated one is worth keeping.
  *direct = std::all_of(chain.begin(), chain.end(), [](libvmdk_handle_t* h) {
    // One stream-optimized image anywhere in the chain calls for the block cache, and so does one
    // whose type is unknown, as its grains might be compressed.
    int type = LIBVMDK_DISK_TYPE_UNDEFINED;
    return libvmdk_handle_get_disk_type(h, &type, nullptr) == 1 &&
           type != LIBVMDK_DISK_TYPE_UNDEFINED && type != LIBVMDK_DISK_TYPE_STREAM_OPTIMIZED;
  });
  return std::make_unique<VmdkSource>(std::move(chain), size);
}

}  // namespace tvo
