#include "fs/ntfs/mft.h"

#include <algorithm>
#include <cstring>

#include "fs/ntfs/attribute_list.h"
#include "fs/ntfs/attributes.h"
#include "volume/sector_io.h"

namespace tvo::ntfs {

namespace {

bool MulU64(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_mul_overflow(a, b, r); }
bool AddU64(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_add_overflow(a, b, r); }

std::span<const uint8_t> Record0(const MftMap& map) {
  if (map.record0.size() != map.recordSize) return {};
  return map.record0;
}

// Walks $MFT's run list in record 0 until visit returns true (done) or the walk
// meets a run ReadMftRecord cannot pass. visit gets each run that it can pass.
template <typename Visit>
void WalkMftRuns(const MftMap& map, Visit visit) {
  const auto rec0 = Record0(map);
  if (!map.open || rec0.empty() || map.recordSize > kMaxRecordSize) return;
  if (map.listed) {
    // The joined pieces, passed as the runs of record 0 would be: up to a sparse
    // run, a gap, or a run that ends past the allocated size.
    uint64_t vcn = 0;
    for (const DataExtent& e : map.listedExtents) {
      uint64_t end = 0, endBytes = 0;
      if (e.sparse || e.vcn != vcn || !AddU64(vcn, e.length, &end) ||
          !MulU64(end, map.bytesPerCluster, &endBytes) || endBytes > map.allocatedSize)
        return;
      if (visit(MftExtent{vcn, e.length, e.lcn})) return;
      vcn = end;
    }
    return;
  }
  const size_t start = size_t{map.dataAttrOffset} + map.runListOffset;
  if (start > map.recordSize) return;
  const ByteReader list(rec0.data(), rec0.size());
  RunCursor c;
  c.pos = start;
  c.end = map.recordSize;
  uint64_t vcn = 0;
  // Every run takes at least one byte of the record, so the walk is bounded.
  for (;;) {
    if (DecodeRun(list, c) != kRunDecoded) return;
    uint64_t end = 0, endBytes = 0;
    if (!AddU64(vcn, c.length, &end) || !MulU64(end, map.bytesPerCluster, &endBytes) ||
        endBytes > map.allocatedSize)
      return;
    if (visit(MftExtent{vcn, c.length, c.cluster})) return;
    vcn = end;
  }
}

// The byte on the volume of table byte tableByte inside extent e.
bool ExtentByte(const MftMap& map, const MftExtent& e, uint64_t tableByte, uint64_t* byte) {
  uint64_t runStart = 0;
  return MulU64(e.lcn, map.bytesPerCluster, &runStart) &&
         AddU64(runStart, tableByte - e.vcn * map.bytesPerCluster, byte);
}

// A table whose record 0 holds an attribute list: its extension records lie in
// the first piece (they are among the first records), which record 0's runs reach;
// the joined pieces then replace those runs. A list that cannot be read, or pieces
// that are damaged, leave record 0's runs alone.
void OpenListedMft(NtfsVolume& volume, RecordContext& ctx) {
  MftMap& map = volume.map;
  const std::span<const uint8_t> img = map.record0;
  if (!FindAttribute(ctx, img, kAttrAttributeList)) return;
  ListedFile f;
  if (!ReadListedFile(volume, ctx, img, 0, &f) || !f.data.found || f.data.damaged ||
      f.data.extents.empty())
    return;
  map.listedExtents = std::move(f.data.extents);
  map.listed = true;
}

}  // namespace

NtfsVolume MakeNtfsVolume(std::shared_ptr<SectorSource> source, const VolumeInfo& v) {
  NtfsVolume volume;
  volume.source = std::move(source);
  volume.bytesPerSector = v.bytesPerSector;
  volume.sectorsPerCluster = v.sectorsPerCluster;
  volume.geometry = NtfsGeometryOf(v);
  return volume;
}

bool ReadVolumeBytes(const NtfsVolume& volume, uint64_t offset, void* buf, size_t len) {
  SectorSource* src = volume.source.get();
  if (!src || !buf) return false;
  if (len == 0) return true;
  const uint32_t ss = src->SectorSize();
  if (ss == 0 || offset % ss != 0 || len % ss != 0) return src->ReadAt(offset, buf, len);
  auto* out = static_cast<uint8_t*>(buf);
  uint64_t sector = offset / ss;
  size_t left = len / ss;
  while (left > 0) {
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(left, 0xFFFF));
    if (ReadSectors(src, sector, count, out) != 0) return false;
    out += size_t{count} * ss;
    sector += count;
    left -= count;
  }
  return true;
}

uint64_t ReadVolumeBytesAround(const NtfsVolume& volume, uint64_t offset, void* buf, size_t len,
                               std::vector<uint64_t>* bad) {
  SectorSource* src = volume.source.get();
  auto* out = static_cast<uint8_t*>(buf);
  if (len == 0 || ReadVolumeBytes(volume, offset, buf, len)) return 0;
  const uint32_t ss = src && src->SectorSize() ? src->SectorSize() : 512;
  std::vector<uint8_t> one;
  uint64_t failed = 0;
  for (uint64_t at = offset, end = offset + len; at < end;) {
    const uint64_t sector = at / ss * ss;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sector + ss, end) - at);
    uint8_t* dst = out + (at - offset);
    bool ok;
    if (at == sector && n == ss) {
      ok = ReadVolumeBytes(volume, at, dst, n);
    } else {
      // A sector that the bytes only partly cover is read whole and copied from.
      one.resize(ss);
      ok = ReadVolumeBytes(volume, sector, one.data(), ss);
      if (ok) std::memcpy(dst, one.data() + (at - sector), n);
    }
    if (!ok) {
      std::memset(dst, 0, n);
      ++failed;
      if (bad) bad->push_back(sector);
    }
    at += n;
  }
  return failed;
}

bool ReadMirroredBytes(const NtfsVolume& volume, uint64_t tableByte, void* buf, size_t len) {
  const uint32_t recordSize = volume.geometry.mftRecordSize;
  uint64_t start = 0, end = 0;
  if (recordSize == 0 || tableByte + len > kMirroredRecords * recordSize ||
      !MulU64(volume.geometry.mftMirrorCluster, volume.BytesPerCluster(), &start) ||
      !AddU64(start, tableByte, &start) || !AddU64(start, len, &end))
    return false;
  // No mirror lies at the table's own place: that would only read the same bytes.
  if (volume.geometry.mftMirrorCluster == volume.geometry.mftStartCluster) return false;
  return ReadVolumeBytes(volume, start, buf, len);
}

void LoadRecordHeader(RecordContext& ctx, std::span<const uint8_t> record) {
  ctx.header =
      ParseRecordHeader(ByteReader(record.data(), record.size()).Sub(0, record_header::kSize));
}

bool ApplyFixups(const RecordContext& ctx, std::span<uint8_t> record) {
  const int64_t count = ctx.header.usaCount;
  const int64_t offset = ctx.header.usaOffset;
  const int64_t size = static_cast<int64_t>(record.size());
  if (count - 1 > size / 512 || offset >= 512 || offset + 2 * count > size) return false;
  for (int64_t i = 0; i + 2 <= count; ++i) {
    record[512 * i + 510] = record[offset + 2 + 2 * i];
    record[512 * i + 511] = record[offset + 3 + 2 * i];
  }
  return true;
}

namespace {

// Record 0 as read into img: its sectors that cannot be read taken from $MFTMirr,
// or (mirror) the mirror's copy whole. False when a sector can be had from neither.
bool ReadRecord0(const NtfsVolume& volume, uint64_t start, std::vector<uint8_t>& img, bool mirror) {
  if (mirror) return ReadMirroredBytes(volume, 0, img.data(), img.size());
  std::vector<uint64_t> bad;
  ReadVolumeBytesAround(volume, start, img.data(), img.size(), &bad);
  const uint32_t ss = volume.source->SectorSize() ? volume.source->SectorSize() : 512;
  for (uint64_t sector : bad) {
    const uint64_t from = std::max(sector, start), to = std::min(sector + ss, start + img.size());
    if (!ReadMirroredBytes(volume, from - start, img.data() + (from - start), to - from))
      return false;
  }
  return true;
}

// The map from record 0 as read into img (repaired here); false when it describes
// no table.
bool MapFromRecord0(NtfsVolume& volume, std::vector<uint8_t>& img) {
  MftMap& map = volume.map;
  RecordContext ctx;
  LoadRecordHeader(ctx, img);
  if (!ApplyFixups(ctx, img)) return false;
  if (!FindAttribute(ctx, img, kAttrData)) return false;
  // $MFT's data is always non-resident; the sizes and the run list are read from
  // a non-resident header only.
  if (ctx.attr.nonResident == 0 || !RunListFits(ctx, img)) return false;
  const uint64_t bpc = volume.BytesPerCluster();
  map.dataAttrOffset = ctx.attrCursor;
  map.runListOffset = ctx.attr.runListOffset;
  map.allocatedSize = ctx.attr.allocatedSize;
  map.initializedSize = ctx.attr.initializedSize;
  map.recordSize = volume.geometry.mftRecordSize;
  map.bytesPerSector = volume.bytesPerSector;
  map.bytesPerCluster = static_cast<uint32_t>(bpc);
  map.mftStartCluster = volume.geometry.mftStartCluster;
  map.open = bpc <= UINT32_MAX;
  if (map.open) OpenListedMft(volume, ctx);
  return map.open;
}

}  // namespace

bool OpenMft(NtfsVolume& volume) {
  MftMap& map = volume.map;
  map = MftMap{};
  const uint32_t recordSize = volume.geometry.mftRecordSize;
  const uint64_t bpc = volume.BytesPerCluster();
  if (!volume.source || volume.bytesPerSector == 0 || bpc == 0 || recordSize == 0 ||
      recordSize > kMaxRecordSize)
    return false;
  uint64_t start = 0;
  if (!MulU64(volume.geometry.mftStartCluster, bpc, &start)) return false;
  // The table's own record 0 first (with the mirror's sectors where its own cannot be
  // read), then the mirror's copy alone.
  for (const bool mirror : {false, true}) {
    map = MftMap{};
    map.record0.assign(recordSize, 0);
    if (ReadRecord0(volume, start, map.record0, mirror) && MapFromRecord0(volume, map.record0))
      return true;
  }
  map = MftMap{};
  return false;
}

std::vector<MftExtent> MapMftExtents(const MftMap& map) {
  std::vector<MftExtent> out;
  WalkMftRuns(map, [&](const MftExtent& e) {
    out.push_back(e);
    return false;
  });
  return out;
}

bool LocateRecord(const MftMap& map, const std::vector<MftExtent>& extents, uint64_t n,
                  uint64_t* byte) {
  uint64_t tableByte = 0;
  if (!map.open || !MulU64(n, map.recordSize, &tableByte)) return false;
  const uint64_t target = tableByte / map.bytesPerCluster;
  // The first run whose end lies beyond the target, as the walk from the start finds it.
  auto it = std::upper_bound(extents.begin(), extents.end(), target,
                             [](uint64_t t, const MftExtent& e) { return t < e.vcn + e.length; });
  if (it == extents.end()) return false;
  return ExtentByte(map, *it, tableByte, byte);
}

bool ReadMftRecord(const NtfsVolume& volume, uint64_t n, std::span<uint8_t> buffer,
                   uint64_t* sector) {
  const MftMap& map = volume.map;
  if (!map.open || map.recordSize > kMaxRecordSize || buffer.size() < map.recordSize) return false;
  uint64_t tableByte = 0;
  if (!MulU64(n, map.recordSize, &tableByte)) return false;
  const uint64_t target = tableByte / map.bytesPerCluster;
  if (size_t{map.dataAttrOffset} + map.runListOffset > map.recordSize) return false;
  bool found = false;
  uint64_t byte = 0;
  WalkMftRuns(map, [&](const MftExtent& e) {
    if (e.vcn + e.length <= target) return false;
    found = ExtentByte(map, e, tableByte, &byte);
    return true;
  });
  if (!found) return false;
  if (sector) *sector = byte / map.bytesPerSector;
  return ReadVolumeBytes(volume, byte, buffer.data(), map.recordSize);
}

}  // namespace tvo::ntfs
