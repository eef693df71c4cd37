#include "ntfs/mft.h"

#include <algorithm>

#include "ntfs/attribute_list.h"
#include "ntfs/attributes.h"
#include "scan/document.h"
#include "volume/sector_io.h"

namespace tvo::ntfs {

namespace {

MftMap g_map;
RecordContext g_context;

bool MulU64(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_mul_overflow(a, b, r); }
bool AddU64(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_add_overflow(a, b, r); }

std::span<const uint8_t> Record0() {
  const auto& img = GetScanDocument()->m_ntfsRecord0;
  if (img.size() != g_map.recordSize) return {};
  return img;
}

// Walks $MFT's run list in record 0 until visit returns true (done) or the walk
// meets a run ReadMftRecord cannot pass. visit gets each run that it can pass.
template <typename Visit>
void WalkMftRuns(Visit visit) {
  const auto rec0 = Record0();
  if (!g_map.open || rec0.empty() || g_map.recordSize > kMaxRecordSize) return;
  if (g_map.listed) {
    // The joined pieces, passed as the runs of record 0 would be: up to a sparse
    // run, a gap, or a run that ends past the allocated size.
    uint64_t vcn = 0;
    for (const DataExtent& e : g_map.listedExtents) {
      uint64_t end = 0, endBytes = 0;
      if (e.sparse || e.vcn != vcn || !AddU64(vcn, e.length, &end) ||
          !MulU64(end, g_map.bytesPerCluster, &endBytes) || endBytes > g_map.allocatedSize)
        return;
      if (visit(MftExtent{vcn, e.length, e.lcn})) return;
      vcn = end;
    }
    return;
  }
  const size_t start = size_t{g_map.dataAttrOffset} + g_map.runListOffset;
  if (start > g_map.recordSize) return;
  const ByteReader list(rec0.data(), rec0.size());
  RunCursor c;
  c.pos = start;
  c.end = g_map.recordSize;
  uint64_t vcn = 0;
  // Every run takes at least one byte of the record, so the walk is bounded.
  for (;;) {
    if (DecodeRun(list, c) != kRunDecoded) return;
    uint64_t end = 0, endBytes = 0;
    if (!AddU64(vcn, c.length, &end) || !MulU64(end, g_map.bytesPerCluster, &endBytes) ||
        endBytes > g_map.allocatedSize)
      return;
    if (visit(MftExtent{vcn, c.length, c.cluster})) return;
    vcn = end;
  }
}

// The byte on the volume of table byte tableByte inside extent e.
bool ExtentByte(const MftExtent& e, uint64_t tableByte, uint64_t* byte) {
  uint64_t runStart = 0;
  return MulU64(e.lcn, g_map.bytesPerCluster, &runStart) &&
         AddU64(runStart, tableByte - e.vcn * g_map.bytesPerCluster, byte);
}

// A table whose record 0 holds an attribute list: its extension records lie in
// the first piece (they are among the first records), which record 0's runs reach;
// the joined pieces then replace those runs. A list that cannot be read, or pieces
// that are damaged, leave record 0's runs alone.
void OpenListedMft() {
  auto& img = GetScanDocument()->m_ntfsRecord0;
  if (!FindAttribute(img, kAttrAttributeList)) return;
  ListedFile f;
  if (!ReadListedFile(img, 0, &f) || !f.data.found || f.data.damaged || f.data.extents.empty())
    return;
  g_map.listedExtents = std::move(f.data.extents);
  g_map.listed = true;
}

}  // namespace

MftMap& GetMftMap() { return g_map; }
RecordContext& GetRecordContext() { return g_context; }

bool ReadVolumeBytes(uint64_t offset, void* buf, size_t len) {
  CTvoDoc* doc = GetScanDocument();
  SectorSource* src = doc->Volume();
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

void LoadRecordHeader(std::span<const uint8_t> record) {
  g_context.header = ParseRecordHeader(ByteReader(record.data(), record.size()).Sub(0, record_header::kSize));
}

bool ApplyFixups(std::span<uint8_t> record) {
  const int64_t count = g_context.header.usaCount;
  const int64_t offset = g_context.header.usaOffset;
  const int64_t size = static_cast<int64_t>(record.size());
  if (count - 1 > size / 512 || offset >= 512 || offset + 2 * count > size) return false;
  for (int64_t i = 0; i + 2 <= count; ++i) {
    record[512 * i + 510] = record[offset + 2 + 2 * i];
    record[512 * i + 511] = record[offset + 3 + 2 * i];
  }
  return true;
}

bool OpenMft(const VolumeInfo& v) {
  g_map = MftMap{};
  auto& img = GetScanDocument()->m_ntfsRecord0;
  const uint64_t bpc = uint64_t{v.bytesPerSector} * v.sectorsPerCluster;
  if (v.bytesPerSector == 0 || bpc == 0 || v.mftRecordSize == 0 ||
      v.mftRecordSize > kMaxRecordSize || img.size() != v.mftRecordSize)
    return false;
  uint64_t start = 0;
  if (!MulU64(v.mftStartCluster, bpc, &start)) return false;
  if (!ReadVolumeBytes(start, img.data(), img.size())) return false;
  LoadRecordHeader(img);
  if (!ApplyFixups(img)) return false;
  if (!FindAttribute(img, kAttrData)) return false;
  // $MFT's data is always non-resident; the sizes and the run list are read from
  // a non-resident header only.
  if (g_context.attr.nonResident == 0 || !RunListFits(img)) return false;
  g_map.dataAttrOffset = g_context.attrCursor;
  g_map.runListOffset = g_context.attr.runListOffset;
  g_map.allocatedSize = g_context.attr.allocatedSize;
  g_map.initializedSize = g_context.attr.initializedSize;
  g_map.recordSize = v.mftRecordSize;
  g_map.bytesPerSector = v.bytesPerSector;
  g_map.bytesPerCluster = static_cast<uint32_t>(bpc);
  g_map.mftStartCluster = v.mftStartCluster;
  g_map.open = bpc <= UINT32_MAX;
  if (g_map.open) OpenListedMft();
  return g_map.open;
}

std::vector<MftExtent> MapMftExtents() {
  std::vector<MftExtent> out;
  WalkMftRuns([&](const MftExtent& e) {
    out.push_back(e);
    return false;
  });
  return out;
}

bool LocateRecord(const std::vector<MftExtent>& extents, uint64_t n, uint64_t* byte) {
  uint64_t tableByte = 0;
  if (!g_map.open || !MulU64(n, g_map.recordSize, &tableByte)) return false;
  const uint64_t target = tableByte / g_map.bytesPerCluster;
  // The first run whose end lies beyond the target, as the walk from the start finds it.
  auto it = std::upper_bound(extents.begin(), extents.end(), target,
                             [](uint64_t t, const MftExtent& e) { return t < e.vcn + e.length; });
  if (it == extents.end()) return false;
  return ExtentByte(*it, tableByte, byte);
}

bool ReadMftRecord(uint64_t n, std::span<uint8_t> buffer, uint64_t* sector) {
  if (!g_map.open || g_map.recordSize > kMaxRecordSize || buffer.size() < g_map.recordSize)
    return false;
  uint64_t tableByte = 0;
  if (!MulU64(n, g_map.recordSize, &tableByte)) return false;
  const uint64_t target = tableByte / g_map.bytesPerCluster;
  if (size_t{g_map.dataAttrOffset} + g_map.runListOffset > g_map.recordSize) return false;
  bool found = false;
  uint64_t byte = 0;
  WalkMftRuns([&](const MftExtent& e) {
    if (e.vcn + e.length <= target) return false;
    found = ExtentByte(e, tableByte, &byte);
    return true;
  });
  if (!found) return false;
  if (sector) *sector = byte / g_map.bytesPerSector;
  return ReadVolumeBytes(byte, buffer.data(), g_map.recordSize);
}

}  // namespace tvo::ntfs
