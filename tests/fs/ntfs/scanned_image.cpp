/*
 * Builds expected file contents and free-cluster sets for NTFS tests, and runs an image through
 * analysis and scan so that its finds can be looked up by path. Open must succeed first: it fills
 * the volume description, runs the scan and turns the table's parent links into the path map. Data
 * and Recover then look up that map and read through the same scan state.
 */
#include "tests/fs/ntfs/scanned_image.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "fs/ntfs/ntfs_engine.h"
#include "fs/ntfs/ntfs_scan.h"
#include "fs/ntfs/ntfs_state.h"
#include "io/sector_source.h"
#include "tests/fs/ntfs/read_back.h"
#include "tests/support/images.h"

namespace tvo::test {

std::string Content(int seed, size_t size) {
  std::string s(size, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 0, byte 0 is 0
  // but byte 256 is (1792 + 1) & 0xFF = 1.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return s;
}

std::set<uint64_t> FreeClusters(EngineScan& scan, size_t maxExtents) {
  std::set<uint64_t> out;
  std::vector<ClusterExtent> extents;
  uint64_t from = 0;
  while (scan.FreeExtents(from, maxExtents, &extents)) {
    for (const ClusterExtent& e : extents) {
      // After an extent covering 5 to 7 the next must start at 9 or later; out outlives each
      // batch, so this also holds across calls.
      EXPECT_TRUE(e.count > 0 && (out.empty() || e.first > *out.rbegin() + 1))
          << "not ascending, or two extents touch at " << e.first;
      for (uint64_t c = e.first; c < e.first + e.count; ++c) out.insert(c);
      from = e.first + e.count;
    }
    extents.clear();
  }
  return out;
}

std::optional<std::set<uint64_t>> BlklsUnallocated(const std::string& image) {
  const CliResult r = RunProgram({"blkls", "-l", image});
  if (r.exitCode != 0) return std::nullopt;
  std::set<uint64_t> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t bar = line.find('|');
    // Keeps lines such as "120|f"; header lines are dropped before stoull, which throws on text
    // that is no number.
    if (bar == std::string::npos || line.substr(bar) != "|f") continue;
    out.insert(std::stoull(line.substr(0, bar)));
  }
  return out;
}

bool ScannedImage::Open(const std::string& imagePath, const FoundEntry* blank) {
  int err = 0;
  std::shared_ptr<SectorSource> source = OpenFileSource(imagePath, 0, 0, &err);
  if (!source) {
    ADD_FAILURE() << "cannot open " << imagePath;
    return false;
  }
  std::vector<uint8_t> sector0(source->SectorSize());
  v_.driveLetter = 'N';
  v_.fsName = v_.osFsName = "NTFS";
  v_.bytesPerSector = static_cast<uint16_t>(sector0.size());
  const Engine& engine = NtfsFileSystem();
  if (!source->ReadAt(0, sector0.data(), sector0.size()) ||
      engine.Analyze(v_, *source, sector0) != AnalyzeResult::kAnalyzed) {
    ADD_FAILURE() << "not analysed: " << imagePath;
    return false;
  }
  VolumeScan& scan = h_.scan;
  scan.source = source;
  scan.volume = &v_;
  if (blank) scan.blankEntry = *blank;
  // The root goes in before the scan, as record 0; the path loops below start at 1 and stop
  // climbing at 0.
  h_.entries.Add(RoleEntry(scan.blankEntry, EntryRole::kDriveRoot));
  scan.deletedFilesFound = 0;
  if (ScanNtfsVolume(scan, v_) != NtfsScanResult::kScanned) {
    ADD_FAILURE() << "scan failed: " << imagePath;
    return false;
  }
  const FoundEntryTable& t = h_.entries;
  for (int64_t i = 1; i < t.GetSize(); ++i) {
    std::string p = t[i].name.str();
    for (int64_t a = t.ParentIndex(i); a > 0; a = t.ParentIndex(a))
      p = std::string(t[a].name) + "/" + p;
    // When two entries share a path, the later one in the table replaces the earlier.
    byPath_[p] = t[i];
  }
  return true;
}

std::unique_ptr<FindData> ScannedImage::Data(const std::string& path, RecoverBase* refused) {
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return nullptr;
  return ntfs::NtfsState(h_.scan).OpenData(it->second, refused);
}

int ScannedImage::Recover(const std::string& path, std::string* data, uint64_t* written) {
  // Data also returns null for an unknown path but leaves refused alone, which would then read as
  // kRecovered.
  if (!Has(path)) return -1;
  RecoverBase refused = RecoverBase::kRecovered;
  const std::unique_ptr<FindData> d = Data(path, &refused);
  if (!d) return static_cast<int>(refused);
  ReadBack r = ReadBackData(*d);
  *data = std::move(r.bytes);
  if (written) *written = r.dataBytes;
  return r.result;
}

}  // namespace tvo::test
