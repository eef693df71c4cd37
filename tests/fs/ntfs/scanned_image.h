// An NTFS image file analysed and scanned as the scan control does it; its finds by
// path, and the data of one of them as a recovery writes it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fs/engine.h"
#include "scan/found_entry.h"
#include "tests/fs/ntfs/ntfs_builder.h"
#include "volume/volume_info.h"

namespace tvo::test {

// The file contents the image scripts write: byte i = (i * 7 + i / 251 + seed) & 0xFF.
std::string Content(int seed, size_t size);

// Every free cluster the scan's engine answers, asked maxExtents at a time; a test
// failure when the extents do not ascend or two of them touch.
std::set<uint64_t> FreeClusters(EngineScan& scan, size_t maxExtents);
// The clusters The Sleuth Kit's `blkls -l` lists as unallocated on the image;
// nothing when blkls cannot read the volume (it reads no cluster above 64 KiB).
std::optional<std::set<uint64_t>> BlklsUnallocated(const std::string& image);

class ScannedImage {
 public:
  // Opens, analyses and scans; false (with a test failure) when a step fails.
  // With blank, the scan's blank record is that one (the root record and every
  // find start as a copy of it) instead of all zeros.
  bool Open(const std::string& imagePath, const FoundEntry* blank = nullptr);

  // Every entry of the table by its path below the root ("dir/a.txt").
  const std::map<std::string, FoundEntry>& ByPath() const { return byPath_; }
  bool Has(const std::string& path) const { return byPath_.count(path) != 0; }
  const FoundEntry& At(const std::string& path) const { return byPath_.at(path); }
  const VolumeInfo& Volume() const { return v_; }
  // The scan the image was scanned in.
  VolumeScan& Scan() { return h_.scan; }

  // The data of the entry at path through the engine (null, with the refusal in
  // *refused, when it cannot be had).
  std::unique_ptr<FindData> Data(const std::string& path, RecoverBase* refused);
  // What a recovery of the entry at path writes: *data gets the file's bytes and
  // *written (when given) the bytes that are not left as holes. The result as the
  // number the command line prints; -1 when there is no such entry.
  int Recover(const std::string& path, std::string* data, uint64_t* written = nullptr);

 private:
  ScanHarness h_;
  VolumeInfo v_;
  std::map<std::string, FoundEntry> byPath_;
};

}  // namespace tvo::test
