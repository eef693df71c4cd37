// One MFT record: the repair with its update-sequence array, the attribute search
// for every type the engine asks for, the copies of the file-name and
// standard-information values with the name conversion, and the decoding of the
// data attribute's run list to its end; the data's extents as the recovery joins
// them, the attribute list's entries and the lookups they lead to, the search for a
// removed file name, and LZNT1 over the record's bytes as one compression unit.
//
// Input: byte 0, low 3 bits: record size 512 << n (512 to 65536); the rest is the
// record, cut or padded with zeros to that size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fs/ntfs/attribute_list.h"
#include "fs/ntfs/attributes.h"
#include "fs/ntfs/file_data.h"
#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/mft.h"
#include "fs/ntfs/run_list.h"
#include "scan/found_entry.h"

namespace {

using namespace tvo;
using namespace tvo::ntfs;

void CheckName(const FoundEntry& e) {
  const size_t n = e.name.size();
  if (n >= kEntryNameSize) fuzz::Fail("entry name too long");
  if (!fuzz::ValidUtf8(e.name, n)) fuzz::Fail("entry name is not UTF-8: " + std::string(e.name, n));
}

// Decodes runs until the list ends; every step must move forward and stay inside.
void WalkRuns(std::span<const uint8_t> record, size_t start) {
  RunCursor c;
  c.pos = start;
  c.end = record.size();
  const ByteReader buf(record.data(), record.size());
  for (size_t steps = 0;; ++steps) {
    const size_t before = c.pos;
    const int status = DecodeRun(buf, c);
    if (status < kRunDecoded || status > kRunBadOffset) fuzz::Fail("DecodeRun status out of range");
    if (c.pos > record.size()) fuzz::Fail("DecodeRun stepped past the record");
    if (status != kRunDecoded && status != kRunSparse) return;
    if (c.pos <= before) fuzz::Fail("DecodeRun did not move on");
    if (steps > record.size()) fuzz::Fail("run list longer than its record");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t recordSize = size_t{512} << (data[0] & 7);
  std::vector<uint8_t> record(recordSize, 0);
  std::memcpy(record.data(), data + 1, std::min(size - 1, recordSize));

  RecordContext ctx;
  LoadRecordHeader(ctx, record);
  // The scan skips a record it cannot repair; the search must cope with any bytes
  // all the same, so it runs either way.
  ApplyFixups(ctx, record);

  // The scan's one-walk index must answer as the walk per type does.
  const AttributeIndex index = IndexAttributes(ctx, record);
  for (uint32_t type : {kAttrStandardInfo, kAttrAttributeList, kAttrFileName, kAttrData}) {
    const bool want = FindAttribute(ctx, record, type);
    const uint16_t cursor = ctx.attrCursor, fallback = ctx.fallbackFileName;
    const uint8_t nameSpace = ctx.fileName.nameSpace;
    const uint32_t length = ctx.attr.length;
    if (FindIndexedAttribute(ctx, index, record, type) != want || ctx.attrCursor != cursor ||
        ctx.fallbackFileName != fallback || ctx.fileName.nameSpace != nameSpace ||
        ctx.attr.length != length)
      fuzz::Fail("indexed attribute differs from the walk");
  }
  for (uint32_t type :
       {kAttrStandardInfo, kAttrAttributeList, kAttrFileName, kAttrData, 0u, 0xFFFFFFFFu}) {
    if (!FindAttribute(ctx, record, type)) continue;
    if (ctx.attrCursor >= record.size()) fuzz::Fail("attribute cursor outside the record");
    const size_t valuePos = size_t{ctx.attrCursor} + ctx.attr.valueOffset;
    if (type == kAttrFileName) {
      LoadFileNameValue(ctx, record, valuePos);
      FoundEntry e{};
      ConvertName(FileNameBytes(record, valuePos, ctx.fileName.nameLength), ctx.fileName.nameLength,
                  e);
      CheckName(e);
    } else if (type == kAttrStandardInfo) {
      LoadStandardInfoValue(ctx, record, valuePos);
    } else if (type == kAttrData && ctx.attr.nonResident && RunListFits(ctx, record)) {
      WalkRuns(record, size_t{ctx.attrCursor} + ctx.attr.runListOffset);
    }
  }
  // The data as the recovery sees it: extents in VCN order, none overlapping.
  const FileData d = SingleRecordData(ctx, record);
  uint64_t next = 0;
  for (const DataExtent& e : d.extents) {
    if (e.vcn < next || e.length == 0) fuzz::Fail("data extents overlap or are empty");
    next = e.vcn + e.length;
  }
  if (d.resident && d.residentValue.size() > record.size())
    fuzz::Fail("resident value larger than its record");

  // A resident attribute list and what its entries name in this record.
  if (FindAttribute(ctx, record, kAttrAttributeList) && ctx.attr.nonResident == 0) {
    const size_t at = size_t{ctx.attrCursor} + ctx.attr.valueOffset;
    const ByteReader rec(record.data(), record.size());
    const ByteReader value =
        rec.Has(at, ctx.attr.valueLength) ? rec.Sub(at, ctx.attr.valueLength) : ByteReader();
    const auto entries = ParseAttributeList(value);
    if (entries.size() > value.size() / 26) fuzz::Fail("more list entries than the list holds");
    for (const AttributeListEntry& e : entries) {
      const size_t found = FindAttributeWithId(record, e.type, e.attributeId);
      if (found != 0 && found + 24 > record.size())
        fuzz::Fail("listed attribute outside the record");
    }
  }
  for (uint16_t id : {0, 1, 3}) {
    const size_t removed = FindRemovedFileName(record, id);
    if (removed != 0 && removed + 24 + 66 > record.size())
      fuzz::Fail("removed name outside the record");
  }

  // The record's bytes as a compression unit of 16 clusters of 4 KiB.
  std::vector<uint8_t> unit(65536);
  const int status = DecompressLznt1(std::span<const uint8_t>(data + 1, size - 1), unit);
  if (status < kLznt1Ok || status > kLznt1Truncated) fuzz::Fail("LZNT1 status out of range");

  // A run list may start anywhere the bytes say; decode from the front too.
  WalkRuns(record, std::min<size_t>(data[0] >> 3, record.size()));
  return 0;
}
