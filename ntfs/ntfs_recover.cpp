#include "ntfs/ntfs_recover.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "ntfs/attributes.h"
#include "ntfs/mft.h"
#include "scan/document.h"

namespace tvo {

namespace {

using namespace ntfs;

// Data sectors are read in requests of up to this many bytes.
constexpr size_t kCopyChunkBytes = 1 << 20;

constexpr int kResultRecovered = 1;
constexpr int kResultNoData = 3;
constexpr int kResultReadRecord = 6;
constexpr int kResultShortWrite = 12;
constexpr int kResultSectorBuffer = 20;
constexpr int kResultRecordBuffer = 21;
constexpr int kResultDamaged = 60;

bool WriteAll(int fd, const uint8_t* p, size_t len) {
  while (len > 0) {
    const ssize_t w = ::write(fd, p, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    len -= static_cast<size_t>(w);
  }
  return true;
}

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace

int NtfsRecovery::Prepare(const FoundEntry& entry, const VolumeInfo& v) {
  volume_ = &v;
  record_.clear();
  sector_.clear();
  try {
    record_.assign(v.mftRecordSize, 0);
  } catch (const std::bad_alloc&) {
    return kResultRecordBuffer;
  }
  try {
    sector_.assign(std::max<size_t>(v.bytesPerSector, 1), 0);
  } catch (const std::bad_alloc&) {
    record_ = {};
    return kResultSectorBuffer;
  }
  // The record is located through the map of the last scan, which must be this
  // volume's.
  const MftMap& map = GetMftMap();
  uint64_t sector = 0;
  if (record_.empty() || map.recordSize != v.mftRecordSize ||
      map.bytesPerSector != v.bytesPerSector ||
      !ReadMftRecord(entry.mftRecordNumber, record_, &sector)) {
    record_ = {};
    sector_ = {};
    return kResultReadRecord;
  }
  LoadRecordHeader(record_);
  ApplyFixups(record_);  // the record is used whether or not the repair succeeds
  GetRecordContext().attrCursor = GetRecordContext().header.firstAttribute;
  return 0;
}

int NtfsRecovery::Copy(int fd) {
  const int result = CopyData(fd);
  record_ = {};
  sector_ = {};
  return result;
}

int NtfsRecovery::CopyData(int fd) {
  if (record_.empty() || !volume_) return kResultNoData;
  RecordContext& ctx = GetRecordContext();
  const std::span<const uint8_t> rec(record_);
  if (!FindAttribute(rec, kAttrData)) return kResultNoData;

  if (ctx.attr.nonResident == 0) {
    const size_t start = size_t{ctx.attrCursor} + ctx.attr.valueOffset;
    const size_t len = ctx.attr.valueLength;
    if (start > rec.size() || len > rec.size() - start) return kResultDamaged;
    return WriteAll(fd, rec.data() + start, len) ? kResultRecovered : kResultShortWrite;
  }

  if (!RunListFits(rec)) return kResultDamaged;
  const uint64_t bps = volume_->bytesPerSector;
  const uint64_t spc = volume_->sectorsPerCluster;
  if (bps == 0 || spc == 0) return kResultDamaged;
  uint64_t initialized = ctx.attr.initializedSize;
  if (initialized == 0) return kResultRecovered;
  // No file holds more data than its volume: a larger initialized size is damage,
  // and copying stops at the volume's size.
  bool damaged = false;
  if (SectorSource* src = GetScanDocument()->Volume(); src && initialized > src->Size()) {
    initialized = src->Size() / bps * bps;
    damaged = true;
  }
  const int done = damaged ? kResultDamaged : kResultRecovered;

  ctx.run = RunCursor{};
  ctx.run.pos = size_t{ctx.attrCursor} + ctx.attr.runListOffset;
  ctx.run.end = rec.size();
  std::vector<uint8_t> chunk;
  try {
    chunk.resize(std::max<size_t>(kCopyChunkBytes / bps, 1) * bps);
  } catch (const std::bad_alloc&) {
    chunk.clear();
  }
  const uint64_t chunkSectors = chunk.empty() ? 0 : chunk.size() / bps;
  const ByteReader list(rec);
  uint64_t written = 0;
  for (;;) {
    const int status = DecodeRun(list, ctx.run);
    if (status != kRunDecoded && status != kRunSparse) return kResultDamaged;
    const uint64_t runSectors = SaturatingMul(ctx.run.length, spc);
    const uint64_t first = SaturatingMul(ctx.run.cluster, spc);
    uint64_t k = 0;
    // Whole sectors still missing, read in large requests; a request that fails
    // is read again sector by sector so that everything before the bad sector is kept.
    while (written / bps < initialized / bps && k < runSectors) {
      const uint64_t want =
          std::min(initialized / bps - written / bps, runSectors - k);
      const uint64_t n = std::min<uint64_t>(want, std::max<uint64_t>(chunkSectors, 1));
      uint64_t byte = 0;
      const bool addrOk = first != UINT64_MAX && !__builtin_add_overflow(first, k, &byte) &&
                          !__builtin_mul_overflow(byte, bps, &byte);
      if (n > 1 && addrOk && ReadVolumeBytes(byte, chunk.data(), n * bps)) {
        if (!WriteAll(fd, chunk.data(), n * bps)) return kResultShortWrite;
        k += n;
        written += n * bps;
        continue;
      }
      if (!addrOk || !ReadVolumeBytes(byte, sector_.data(), bps)) return kResultNoData;
      if (!WriteAll(fd, sector_.data(), bps)) return kResultShortWrite;
      ++k;
      written += bps;
    }
    if (written == initialized) return done;
    if (k < runSectors) {
      uint64_t byte = 0;
      const bool addrOk = first != UINT64_MAX && !__builtin_add_overflow(first, k, &byte) &&
                          !__builtin_mul_overflow(byte, bps, &byte);
      if (!addrOk || !ReadVolumeBytes(byte, sector_.data(), bps)) return kResultNoData;
      if (!WriteAll(fd, sector_.data(), initialized - written)) return kResultShortWrite;
      return done;
    }
    if (written >= initialized) return done;
  }
}

}  // namespace tvo
