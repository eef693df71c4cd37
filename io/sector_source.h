// Read-only access to the bytes of a volume: a device node, an image file (or a
// partition inside one) or a buffer in memory. Nothing here can write to a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvo {

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // Logical sector size: BLKSSZGET for a block device, 512 for a file or a buffer.
  virtual uint32_t SectorSize() const = 0;
  // Bytes readable from offset 0 (the partition's length inside an image).
  virtual uint64_t Size() const = 0;
  // Reads exactly len bytes at byte offset off. False when any byte is missing
  // (past the end, an I/O error): a short read never counts as success.
  virtual bool ReadAt(uint64_t off, void* buf, size_t len) = 0;

  // Advice that the bytes [off, off + len) will be read soon, so that reads for
  // many small pieces are queued together; a source may ignore it.
  virtual void WillRead(uint64_t /*off*/, uint64_t /*len*/) {}
  // The stretch of possible data at or after off: [*begin, *end). The bytes from off
  // up to *begin lie in a hole of a sparse image file, which reads as zeros; *begin
  // is Size() when only a hole follows. A source that cannot tell (a device, a
  // buffer) says that everything from off on may be data.
  virtual void DataAfter(uint64_t off, uint64_t* begin, uint64_t* end) {
    *begin = off;
    *end = Size();
  }
  // False for a source whose every byte costs far more than a request (one that decodes
  // each sector on its own): reading the gaps between wanted bytes is not worth it.
  virtual bool CheapBytes() const { return true; }
  // True for a source that decodes what is announced on other threads (a compressed
  // image): advice given well before the reads pays there, while on a plain file it
  // only repeats a system call that the read's own advice makes again.
  virtual bool DecodesAhead() const { return false; }
  // True for a source that several threads may read at once (each ReadAt on its own,
  // as pread is); false where reads share state (a library's decoder, a cache).
  virtual bool ReadsInParallel() const { return false; }
};

// Opens path O_RDONLY|O_CLOEXEC. offset/length select a window of the file (a
// partition of an image); length 0 means "to the end". On failure returns null and
// puts the errno value into *err (EACCES/EPERM mean "no rights").
std::unique_ptr<SectorSource> OpenFileSource(const std::string& path, uint64_t offset,
                                             uint64_t length, int* err);

// The same over a descriptor opened read-only elsewhere (udisks2 hands one out);
// takes it over, closing it on failure too.
std::unique_ptr<SectorSource> OpenDescriptorSource(int fd, uint64_t offset, uint64_t length,
                                                   int* err);

// A source over a byte buffer that the caller keeps alive through the shared pointer.
std::unique_ptr<SectorSource> MakeMemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                               uint32_t sectorSize = 512);

// Reads exactly len bytes at byte offset off of a descriptor (pread, again after an
// interruption). False on an error, or when the file ends first.
bool ReadExactlyAt(int fd, void* buf, size_t len, uint64_t off);

}  // namespace tvo
