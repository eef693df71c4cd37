// An NTFS image file registered as a drive, analysed and scanned as the scan driver
// does; its finds by path, and recovery of one of them into a file.
#pragma once

#include <map>
#include <string>

#include "control/workspace.h"
#include "scan/found_entry.h"
#include "tests/support/temp_dir.h"
#include "volume/volume_info.h"

namespace tvo::test {

// The file contents the image scripts write: byte i = (i * 7 + i / 251 + seed) & 0xFF.
std::string Content(int seed, size_t size);

class ScannedImage {
 public:
  // Registers, analyses and scans; false (with a test failure) when a step fails.
  // With blank, the scan's blank record is that one (the root record and every
  // find start as a copy of it) instead of all zeros.
  bool Open(const std::string& imagePath, const FoundEntry* blank = nullptr);
  ~ScannedImage();

  // Every entry of the table by its path below the root ("dir/a.txt").
  const std::map<std::string, FoundEntry>& ByPath() const { return byPath_; }
  bool Has(const std::string& path) const { return byPath_.count(path) != 0; }
  const FoundEntry& At(const std::string& path) const { return byPath_.at(path); }
  const VolumeInfo& Volume() const { return v_; }
  // The workspace the image was scanned in.
  Workspace& Work() { return ws; }

  // Recovers the entry at path through the NTFS branch; *data gets what was written
  // and *allocated (when given) the bytes the output file takes on the disk.
  // The result as the number the command line prints; -1 when there is no such entry.
  int Recover(const std::string& path, std::string* data, uint64_t* allocated = nullptr);

 private:
  Workspace ws;
  VolumeInfo v_;
  std::map<std::string, FoundEntry> byPath_;
  TempDir dir_;
};

}  // namespace tvo::test
