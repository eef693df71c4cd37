#include "io/containers/qcow_source.h"

#include <libqcow.h>

#include <cerrno>
#include <memory>

#include "io/containers/container_files.h"
#include "io/containers/qcow_cluster_source.h"
#include "io/library_chain_source.h"

namespace tvo {

namespace {

std::string QcowError(libqcow_error_t** e) {
  return TakeLibraryError(e, libqcow_error_backtrace_sprint, libqcow_error_free);
}

void CloseQcowChain(std::vector<libqcow_file_t*>& chain) {
  for (libqcow_file_t*& f : chain) {
    libqcow_file_close(f, nullptr);
    libqcow_file_free(&f, nullptr);
  }
  chain.clear();
}

// The chain of handles, closed when the last reader of one of them goes.
struct QcowChain {
  std::vector<libqcow_file_t*> files;
  ~QcowChain() { CloseQcowChain(files); }
};

// One image of a chain read through its library handle (which reads what the image
// does not hold from the images below it).
class QcowLevelSource final : public SectorSource {
 public:
  QcowLevelSource(std::shared_ptr<QcowChain> chain, size_t level, uint64_t size)
      : chain_(std::move(chain)), file_(chain_->files[level]), size_(size) {}
  uint32_t SectorSize() const override { return 512; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    if (off > size_ || len > size_ - off) return false;
    return ReadAllAt(off, buf, len, [this](uint8_t* p, size_t n, int64_t o) {
      return libqcow_file_read_buffer_at_offset(file_, p, n, o, nullptr);
    });
  }

 private:
  std::shared_ptr<QcowChain> chain_;
  libqcow_file_t* file_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<SectorSource> OpenQcow(const std::string& path, std::vector<std::string>* files,
                                       ImageError* error, bool* direct) {
  std::vector<libqcow_file_t*> chain;
  std::vector<std::string> names;
  std::string current = path;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxParents) {
      *error = {ImageProblem::kUnsupported, current, "more than 16 backing files in a chain", 0};
      CloseQcowChain(chain);
      return nullptr;
    }
    libqcow_error_t* e = nullptr;
    libqcow_file_t* f = nullptr;
    if (libqcow_file_initialize(&f, &e) != 1 ||
        libqcow_file_open(f, current.c_str(), LIBQCOW_OPEN_READ, &e) != 1) {
      *error = {ImageProblem::kDamaged, current, QcowError(&e), 0};
      if (f) libqcow_file_free(&f, nullptr);
      CloseQcowChain(chain);
      return nullptr;
    }
    chain.push_back(f);
    names.push_back(current);
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    libqcow_file_get_encryption_method(f, &method, nullptr);
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
      *error = {ImageProblem::kEncrypted, current,
                method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES", 0};
      CloseQcowChain(chain);
      return nullptr;
    }
    const std::string backing = LibraryName(f, libqcow_file_get_utf8_backing_filename_size,
                                            libqcow_file_get_utf8_backing_filename);
    if (backing.empty()) break;
    const std::string resolved = ResolveNamedFile(current, backing);
    if (!FileExists(resolved)) {
      *error = {ImageProblem::kMissingFile, resolved, "the backing file of " + BaseName(current),
                ENOENT};
      CloseQcowChain(chain);
      return nullptr;
    }
    if (!StartsWithBytes(resolved, "QFI\xfb", 4)) {
      *error = {ImageProblem::kUnsupported, resolved, "a backing file that is not qcow", 0};
      CloseQcowChain(chain);
      return nullptr;
    }
    current = resolved;
  }
  for (size_t i = chain.size() - 1; i > 0; --i) {
    libqcow_error_t* e = nullptr;
    if (libqcow_file_set_parent_file(chain[i - 1], chain[i], &e) != 1) {
      *error = {ImageProblem::kDamaged, names[i - 1], QcowError(&e), 0};
      CloseQcowChain(chain);
      return nullptr;
    }
  }
  size64_t size = 0;
  libqcow_file_get_media_size(chain[0], &size, nullptr);
  if (size == 0) {
    *error = {ImageProblem::kEmpty, path, {}, 0};
    CloseQcowChain(chain);
    return nullptr;
  }
  *files = names;
  *direct = true;
  // Each image's clusters are read by our own code where its layout allows, from the
  // bottom of the chain up: what an image does not hold comes from the one below it.
  auto shared = std::make_shared<QcowChain>();
  shared->files = std::move(chain);
  std::unique_ptr<SectorSource> below;
  for (size_t i = names.size(); i-- > 0;) {
    size64_t levelSize = 0;
    libqcow_file_get_media_size(shared->files[i], &levelSize, nullptr);
    below = WithOwnQcowClusters(std::make_unique<QcowLevelSource>(shared, i, levelSize), names[i],
                                std::move(below));
  }
  return below;
}

}  // namespace tvo
