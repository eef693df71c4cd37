// Byte-level builders for NTFS fixtures: records with their attributes and
// update-sequence arrays, run lists, and small in-memory volumes; a scan without
// the scan control around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fs/ntfs/mft.h"
#include "io/sector_source.h"
#include "os/drives.h"
#include "scan/display.h"
#include "scan/volume_scan.h"
#include "texts/catalog.h"
#include "volume/volume_info.h"

namespace tvo::test {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t off, uint16_t v);
void Put32(Bytes& b, size_t off, uint32_t v);
void Put64(Bytes& b, size_t off, uint64_t v);

struct Run {
  uint64_t length;
  int64_t lcn;  // absolute; < 0 for a sparse run (no offset field)
};
// The run list of the runs, delta-encoded with the fewest bytes, ending with 0.
Bytes EncodeRuns(const std::vector<Run>& runs);

// One record of the table, built attribute by attribute. Bytes() gives it as it
// lies on the disk: with the update sequence number over each block's last word.
class RecordBuilder {
 public:
  explicit RecordBuilder(uint32_t size = 1024, uint16_t flags = 1);
  RecordBuilder& Flags(uint16_t f);
  // The header's sequence number and base record reference (of an extension record).
  RecordBuilder& Sequence(uint16_t s);
  RecordBuilder& BaseRecord(uint64_t ref);
  // Patches bytes of the last attribute added (offset from its start).
  RecordBuilder& PatchLast64(size_t offset, uint64_t v);
  RecordBuilder& StandardInfo(uint64_t creationTime);
  RecordBuilder& FileName(uint64_t parent, const std::u16string& name, uint8_t nameSpace = 1,
                          uint64_t accessTime = 0, uint32_t flags = 0);
  RecordBuilder& ResidentData(const Bytes& value, uint16_t flags = 0);
  RecordBuilder& NonResidentData(const std::vector<Run>& runs, uint64_t allocated,
                                 uint64_t dataSize, uint64_t initialized, uint16_t flags = 0);
  // Gives the last attribute added a name (a named stream's), kept behind its body.
  RecordBuilder& Named(const std::u16string& name);
  // Any attribute: the header's first 24 bytes are filled in, body follows.
  RecordBuilder& Attribute(uint32_t type, const Bytes& body, uint8_t nonResident = 0);
  // Offset of the n-th attribute added.
  size_t AttributeOffset(size_t n) const { return offsets_.at(n); }
  // The record in memory form (no fixups over the block ends).
  Bytes Plain() const;
  // The record in disk form.
  Bytes Disk() const;

 private:
  uint32_t size_;
  Bytes rec_;
  size_t end_;
  std::vector<size_t> offsets_;
};

// A volume in memory: 512-byte sectors, 8 sectors per cluster, 1024-byte records,
// $MFT at cluster 16 in one run unless told otherwise.
class NtfsVolumeBuilder {
 public:
  explicit NtfsVolumeBuilder(uint64_t clusters = 1024, uint32_t records = 64);
  // Puts $MFT's data into these runs (table clusters in order).
  void SetMftRuns(const std::vector<Run>& runs);
  // Keeps $MFTMirr at this cluster: Mount copies the table's first 4 records there
  // (unless it keeps record 0 as it is: the mirror is then the caller's).
  void SetMirror(uint64_t cluster) { mirror_ = cluster; }
  void PutRecord(uint64_t n, const Bytes& diskRecord);
  void PutBytes(uint64_t byteOffset, const Bytes& b);
  // Byte offset of record n on the disk.
  uint64_t RecordByte(uint64_t n) const;
  Bytes& Image() { return image_; }
  uint32_t Records() const { return records_; }
  // The image as a source (a copy of it as it is now), and v filled as its analysis
  // would fill it. Record 0 is written from the runs first unless keepRecord0.
  std::shared_ptr<SectorSource> Mount(VolumeInfo* v, bool keepRecord0 = false);
  // Mount, and the reader of the volume over it, its table opened (*opened: whether
  // that worked).
  ntfs::NtfsVolume Open(VolumeInfo* v, bool* opened, bool keepRecord0 = false);

  static constexpr uint32_t kSector = 512;
  static constexpr uint32_t kSpc = 8;
  static constexpr uint32_t kCluster = kSector * kSpc;
  static constexpr uint32_t kRecord = 1024;

 private:
  Bytes image_;
  uint32_t records_;
  std::vector<Run> mftRuns_;
  uint64_t mirror_ = 0;
};

// A source whose reads fail where they touch one of the byte ranges [from, to): bad
// sectors.
class BadSectorSource final : public SectorSource {
 public:
  BadSectorSource(std::shared_ptr<SectorSource> inner,
                  std::vector<std::pair<uint64_t, uint64_t>> bad)
      : inner_(std::move(inner)), bad_(std::move(bad)) {}
  BadSectorSource(std::shared_ptr<SectorSource> inner, uint64_t from, uint64_t to)
      : BadSectorSource(std::move(inner), {{from, to}}) {}
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  uint64_t Size() const override { return inner_->Size(); }
  bool ReadAt(uint64_t off, void* buf, size_t len) override {
    for (const auto& [from, to] : bad_)
      if (off < to && off + len > from) return false;
    return inner_->ReadAt(off, buf, len);
  }

 private:
  std::shared_ptr<SectorSource> inner_;
  std::vector<std::pair<uint64_t, uint64_t>> bad_;
};

// What a scan runs in, without the scan control: its table, the drives and the
// options, and the scan.
struct ScanHarness {
  FoundEntryTable entries;
  DriveRegistry drives;
  ScanOptions options;
  VolumeScan scan{entries, drives, options};
};

// Writes what the scan posts into a log, one line per thing a window would show
// (status texts, bars, the dialog's lines), as the window's display would get it.
struct RecordingDisplay final : IProgressSink {
  std::vector<std::string> log;
  bool dialog = false;
  uint64_t steps = 0, repaints = 0;
  bool keepCounts = false;  // log the per-record counts too

  void Post(const ProgressEvent& e) override {
    std::visit([this](const auto& ev) { Show(ev); }, e);
  }

 private:
  static std::string Bar(ProgressBar b) { return b == ProgressBar::kDialog ? "dlg " : "bar "; }
  void Count(DialogLine line, const std::optional<uint64_t>& count) {
    const std::string t = count ? std::to_string(*count) : std::string();
    if (line == DialogLine::kFirst) {
      if (keepCounts) log.push_back("1002 " + t);
    } else if (keepCounts || t.empty()) {
      log.push_back("1004 " + t);
    }
  }
  void Show(const StatusText& e) {
    log.push_back("status " + texts::Format(e.text, {std::string(1, e.letter), std::string(e.family)}));
  }
  void Show(const BarRange& e) {
    log.push_back(Bar(e.bar) + "range " + std::to_string(e.upper) + (e.range32 ? " 32" : ""));
  }
  void Show(const BarStep& e) { log.push_back(Bar(e.bar) + "step " + std::to_string(e.step)); }
  void Show(const BarPosition& e) { log.push_back(Bar(e.bar) + "pos " + std::to_string(e.pos)); }
  void Show(const StepBars& e) { steps += 2u * e.times; }
  void Show(const RecordStep& e) {
    steps += 2u * e.times;
    Count(DialogLine::kFirst, e.looked);
    if (e.found) Count(DialogLine::kSecond, e.found);
    if (e.repaint) ++repaints;
  }
  void Show(const OpenProgressDialog&) {
    dialog = true;
    log.push_back("create");
  }
  void Show(const CloseProgressDialog&) {
    if (!dialog) return;
    dialog = false;
    log.push_back("destroy");
  }
  void Show(const Heading& e) { log.push_back("1001 " + std::string(texts::Get(e.text))); }
  void Show(const LineLabel& e) {
    log.push_back((e.line == DialogLine::kFirst ? "1000 " : "1003 ") +
                  std::string(texts::Get(e.text)));
  }
  void Show(const LineCount& e) { Count(e.line, e.count); }
  template <class Other>
  void Show(const Other&) {}
};

}  // namespace tvo::test
