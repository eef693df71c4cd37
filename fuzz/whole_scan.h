// The whole-volume run shared by fuzz_fat_scan, fuzz_ntfs_scan and fuzz_exfat_scan:
// the image of the input as a memory drive, the boot-sector analysis, the first
// scan, the second scan (FAT, exFAT) carried to its end, and the recover command over every file
// found, into a fresh target folder that must hold everything written.
//
// Option bits of the input (byte 0, fuzz_support.h):
//   0     the system reports "FAT32" rather than "FAT" (FAT targets only; the exFAT
//         target: "exfat" or "FAT", a boot sector that the system misnamed)
//   1     the long-name option is off
//   2-3   device sector size 512, 1024, 2048, 4096
//   4     keep paths: each file goes into the folders of its ancestors' names
//   5     a removable drive
//   6     exFAT: the boot checksum is written again over the region as the input
//         left it, so that changed geometry reaches the checks behind the checksum
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/scan_control.h"
#include "control/scan_job.h"
#include "fs/exfat/exfat_analyze.h"
#include "fs/registry.h"
#include "fuzz/fuzz_support.h"
#include "os/drives.h"
#include "os/output_files.h"
#include "recovery/recover.h"
#include "recovery/recover_batch.h"
#include "volume/drive_table.h"

namespace tvo::fuzz {

inline constexpr size_t kMaxImageBytes = 4 * 1024 * 1024;
// Recovering a file writes at most about twice the image; this keeps one input
// well below a second even when the scan finds thousands of entries.
inline constexpr size_t kMaxRecoveredFiles = 32;

// The user interface of a scan without a window: nodes that nobody shows, a
// selection fixed in advance, and a target folder dialog that answers at once.
class FuzzUi : public IScanUi {
 public:
  std::vector<int64_t> selection;
  std::string target;

  ITreeSurface& Tree() override { return tree_; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string&, MsgIcon) override {}
  void SetWindowTitle(const std::string&) override {}
  bool RunTargetFolderDialog(std::string& folder) override {
    folder = target;
    return true;
  }
  std::vector<int64_t> SelectedEntryIndices() override { return selection; }

 private:
  // Every inserted item gets a handle of its own; 0 would name the root.
  struct Tree : NullTreeSurface {
    TreeItem next = 1;
    TreeItem InsertItem(TreeItem, TreeItem, const std::string&, int, int) override {
      return next++;
    }
  } tree_;
};

// The folders that hold the record (name and record), outermost first.
inline std::vector<OutputFolder> AncestorNames(const FoundEntryTable& table, int64_t index) {
  std::vector<OutputFolder> names;
  for (int64_t p : table.Ancestors(index)) {
    const FoundEntry& e = table.GetAt(p);
    names.push_back({e.name.str(), p});
  }
  return names;
}

// What every table must be, whatever the volume held: names and size texts
// terminated, names valid UTF-8 (the list, the tree and the JSON output show
// them), and pre-order: no record more than one level below the one before it.
inline void CheckTable(const FoundEntryTable& t) {
  int32_t prev = 0;
  for (int64_t i = 0; i < t.GetSize(); ++i) {
    const FoundEntry& e = t.GetAt(i);
    const size_t n = e.name.size();
    if (n >= kEntryNameSize) Fail("record " + std::to_string(i) + ": name too long");
    if (!ValidUtf8(e.name, n)) Fail("record " + std::to_string(i) + ": name is not UTF-8");
    if (strnlen(e.sizeText, sizeof e.sizeText) == sizeof e.sizeText)
      Fail("record " + std::to_string(i) + ": size text not terminated");
    if (e.depth < 0) Fail("record " + std::to_string(i) + ": negative depth");
    if (e.depth > prev + 1)
      Fail("record " + std::to_string(i) + ": depth jumps, the table is not in pre-order");
    prev = e.depth;
  }
}

inline bool IsFileKind(int32_t kind) {
  return kind == kKindDeletedFile || kind == kKindNtfsFileInUse || kind == kKindNtfsOther;
}

enum class WholeScanKind { kFat, kNtfs, kExfat };

// Sector 11 of an exFAT boot region made to hold the checksum of sectors 0..10.
inline void RewriteExfatChecksum(std::vector<uint8_t>& image) {
  if (image.size() < 512) return;
  const unsigned shift = image[108];
  if (shift < 9 || shift > 12 || image.size() < (size_t{12} << shift)) return;
  const size_t sector = size_t{1} << shift;
  const uint32_t sum = ExfatBootChecksum(image.data(), sector);
  for (size_t off = 0; off + 4 <= sector; off += 4)
    for (int b = 0; b < 4; ++b) image[11 * sector + off + b] = static_cast<uint8_t>(sum >> (8 * b));
}

// inspect, when given, sees the table after the scans and before the recovery.
inline void RunWholeScanOf(const uint8_t* data, size_t size, WholeScanKind kind,
                           const std::function<void(const FoundEntryTable&)>& inspect = {}) {
  static const uint32_t kSectorSizes[] = {512, 1024, 2048, 4096};
  Image img = BuildImage(data, size, kMaxImageBytes);
  if (img.bytes->empty()) return;
  const uint8_t o = img.options;
  const std::string osName = kind == WholeScanKind::kNtfs    ? "NTFS"
                             : kind == WholeScanKind::kExfat ? ((o & 1) ? "FAT" : "exfat")
                             : (o & 1)                       ? "FAT32"
                                                             : "FAT";
  const uint32_t sectorSize = kSectorSizes[(o >> 2) & 3];
  const int driveType = (o & 0x20) ? kDriveRemovable : kDriveFixed;
  const bool keepPaths = (o & 0x10) != 0;
  if (kind == WholeScanKind::kExfat && (o & 0x40)) RewriteExfatChecksum(*img.bytes);

  Workspace workspace;
  Workspace* doc = &workspace;
  InstallDrive(workspace, img.bytes, osName, driveType, sectorSize);
  FuzzUi ui;
  NullScanDisplay display;
  doc->SetUi(&ui);
  // The scan job runs the analysis and both scans on its worker as in the program;
  // waiting for it here keeps the run deterministic.
  ScanRequest request;
  request.driveIndex = 0;
  request.longFileNames = (o & 2) == 0;
  request.display = &display;
  if (StartScan(workspace, request)) WaitForScan(workspace);
  const ScanJob* job = workspace.Job();
  if (job && job->FirstScanEnded()) {
    {
      // TVO_FUZZ_VERBOSE=1 prints the table and each recovery, to see what an
      // input reaches.
      std::lock_guard lock(doc->Entries().Mutex());
      if (std::getenv("TVO_FUZZ_VERBOSE"))
        for (int64_t i = 0; i < doc->Entries().GetSize(); ++i) {
          const FoundEntry& e = doc->Entries().GetAt(i);
          std::fprintf(stderr, "table %lld depth %d kind %d record %llu \"%s\"\n",
                       static_cast<long long>(i), e.depth, e.kind,
                       static_cast<unsigned long long>(
                           doc->driveTable[0].engine
                               ? doc->driveTable[0].engine->ListingFieldsOf(e).recordNumber
                               : 0),
                       e.name.c_str());
        }
      CheckTable(doc->Entries());
      if (inspect) inspect(doc->Entries());
    }

    TargetFolder target;
    ui.target = target.Path();
    {
      std::lock_guard lock(doc->Entries().Mutex());
      const FoundEntryTable& table = doc->Entries();
      for (int64_t i = 1; i < table.GetSize() && ui.selection.size() < kMaxRecoveredFiles; ++i)
        if (IsFileKind(table.GetAt(i).kind)) ui.selection.push_back(i);
    }
    std::vector<std::string> outputs;
    RecoverCommand hooks;
    hooks.selection = [&ui] { return ui.selection; };
    hooks.chooseTarget = [&ui](std::string& folder) { return ui.RunTargetFolderDialog(folder); };
    if (keepPaths)
      hooks.subFolderOf = [doc](int64_t index) {
        std::lock_guard lock(doc->Entries().Mutex());
        return AncestorNames(doc->Entries(), index);
      };
    const bool verbose = std::getenv("TVO_FUZZ_VERBOSE") != nullptr;
    hooks.onFileDone = [&outputs, verbose, doc](int64_t index, RecoverResult result,
                                                const std::string& path) {
      if (verbose) {
        std::lock_guard lock(doc->Entries().Mutex());
        std::fprintf(stderr, "recover %lld \"%s\" -> %d %s\n", static_cast<long long>(index),
                     doc->Entries().GetAt(index).name.c_str(), result.Code(), path.c_str());
      }
      outputs.push_back(path);
    };
    // The target is a temporary folder, never on the memory drive; the real check
    // would read the mount table for every input.
    doc->targetCheck.Replace([](const std::string&, char) { return false; });
    RecoverSelection(workspace, ui, hooks);
    doc->targetCheck.Replace({});
    for (const std::string& path : outputs) target.CheckReportedPath(path);
    target.CheckNothingEscaped();
  }
}

inline void RunWholeScan(const uint8_t* data, size_t size, bool ntfs,
                         const std::function<void(const FoundEntryTable&)>& inspect = {}) {
  RunWholeScanOf(data, size, ntfs ? WholeScanKind::kNtfs : WholeScanKind::kFat, inspect);
}

}  // namespace tvo::fuzz
