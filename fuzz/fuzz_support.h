// Shared by the fuzz targets: turning an input into a volume image, putting a
// memory drive with its drive-table entry in place, and checking afterwards that
// a recovery wrote nothing outside its target folder.
//
// Every mapping here is deterministic: the same input gives the same image and
// the same calls, so a kept input replays the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvo {
class DriveRegistry;
class Workspace;
struct VolumeInfo;
}  // namespace tvo

namespace tvo::fuzz {

// Stops the process with a message (a fuzz finding, not an engine error).
[[noreturn]] void Fail(const std::string& what);

// The n bytes at s are well-formed UTF-8 (every name the engines make must be).
inline bool ValidUtf8(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}
inline bool ValidUtf8(const std::string& s) { return ValidUtf8(s.data(), s.size()); }

// The image format of the whole-volume targets, small to mutate and able to hold
// a real image's sectors:
//   byte 0      option bits, their meaning chosen by the target
//   bytes 1-2   image length in 512-byte units, minus 1 (little-endian), cut to the limit
//   then        records of a 16-bit little-endian 512-byte unit number (taken modulo
//               the image length) and 512 bytes put there; a last short record puts
//               what it has. Unwritten bytes are 0.
inline constexpr size_t kImageUnit = 512;
inline constexpr size_t kRecordSize = 2 + kImageUnit;

struct Image {
  uint8_t options = 0;
  std::shared_ptr<std::vector<uint8_t>> bytes;
};

// Empty bytes when the input is shorter than its header.
Image BuildImage(const uint8_t* data, size_t size, size_t maxBytes);
// The input that BuildImage turns back into image (its length a multiple of 512,
// at most 65536 units): a record for every unit that is not all zeros.
std::vector<uint8_t> EncodeImage(uint8_t options, const std::vector<uint8_t>& image);

// A mutation that keeps the record form: it changes the header, one record's
// bytes or unit number, or copies a record, and now and then leaves the choice to
// libFuzzer's own mutators. Built only into the libFuzzer targets.
#ifdef TVO_LIBFUZZER
size_t MutateImageInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed);
#endif

// Registers the image as a memory drive and gives it a drive-table entry (the
// first) with the file system name that the system would report (osFsName).
// Returns the drive letter.
char InstallDrive(DriveRegistry& drives, std::vector<VolumeInfo>& driveTable,
                  std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& osFsName,
                  int driveType, uint32_t sectorSize);
// The same in a fresh workspace.
char InstallDrive(Workspace& ws, std::shared_ptr<const std::vector<uint8_t>> bytes,
                  const std::string& osFsName, int driveType, uint32_t sectorSize);

// A target folder for recoveries: <root>/target inside a fresh <root>, with a few
// traps planted in it (symlinks that lead out of it, into <root>/outside).
class TargetFolder {
 public:
  TargetFolder();
  ~TargetFolder();
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  const std::string& Path() const { return target_; }
  // A path that a recovery reported: empty, or a plain path strictly inside the
  // target folder, with no "." or ".." component, naming no symlink.
  void CheckReportedPath(const std::string& path) const;
  // Walks <root>: nothing but <root>/target and the empty <root>/outside; inside
  // the target only folders, regular files and the planted symlinks, unchanged.
  void CheckNothingEscaped() const;

 private:
  std::string root_;
  std::string target_;
  std::string outside_;
};

}  // namespace tvo::fuzz
