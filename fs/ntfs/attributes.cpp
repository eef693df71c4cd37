#include "fs/ntfs/attributes.h"

#include <algorithm>
#include <string>

#include "os/codepage.h"

namespace tvo::ntfs {

bool FindAttribute(RecordContext& ctx, std::span<const uint8_t> record, uint32_t type) {
  const ByteReader rec(record.data(), record.size());
  const size_t size = record.size();
  // The cursor is not cut to 16 bits: a step can then never lead back to an
  // earlier attribute, and every step of at least 1 byte brings the end closer.
  size_t cursor = ctx.header.firstAttribute;
  ctx.fallbackFileName = 0;
  AttributeHeader copy;
  uint16_t step = 1;
  for (;;) {
    if (step == 0 || cursor >= size || !rec.Has(cursor, attribute_header::kCopySize)) break;
    // Only the type and the length of an attribute passed over are needed.
    rec.Get(cursor + attribute_header::kType, &copy.type);
    rec.Get(cursor + attribute_header::kLength, &copy.length);
    // A file's own data is its unnamed data attribute; named ones are its streams.
    if (copy.type == type &&
        !(type == kAttrData && rec.U8(cursor + attribute_header::kNameLength))) {
      copy = ParseAttributeHeader(rec.Sub(cursor, attribute_header::kCopySize));
      if (type != kAttrFileName) {
        ctx.attr = copy;
        ctx.attrCursor = static_cast<uint16_t>(cursor);
        return true;
      }
      const size_t valuePos = cursor + copy.valueOffset;
      // Of the value only its name space decides here; the callers load the value
      // of the attribute returned.
      const bool fits = rec.Has(valuePos, file_name_value::kSize);
      if (fits) {
        rec.Get(valuePos + file_name_value::kNameSpace, &ctx.fileName.nameSpace);
        if (ctx.fileName.nameSpace == kNameSpaceWin32) {
          ctx.attr = copy;
          ctx.attrCursor = static_cast<uint16_t>(cursor);
          return true;
        }
      }
      if (ctx.fallbackFileName == 0) ctx.fallbackFileName = static_cast<uint16_t>(cursor);
    }
    step = copy.Step();
    cursor += step;
  }
  if (ctx.fallbackFileName == 0) return false;
  ctx.attrCursor = ctx.fallbackFileName;
  ctx.attr = ParseAttributeHeader(rec.Sub(ctx.attrCursor, attribute_header::kCopySize));
  return true;
}

AttributeIndex IndexAttributes(const RecordContext& ctx, std::span<const uint8_t> record) {
  const ByteReader rec(record.data(), record.size());
  const size_t size = record.size();
  AttributeIndex index;
  size_t cursor = ctx.header.firstAttribute;
  for (;;) {
    if (cursor >= size || !rec.Has(cursor, attribute_header::kCopySize)) break;
    uint32_t type = 0, length = 0;
    rec.Get(cursor + attribute_header::kType, &type);
    rec.Get(cursor + attribute_header::kLength, &length);
    switch (type) {
      case kAttrStandardInfo:
        if (index.standardInfo == AttributeIndex::kNone) index.standardInfo = cursor;
        break;
      case kAttrAttributeList:
        if (index.attributeList == AttributeIndex::kNone) index.attributeList = cursor;
        break;
      case kAttrData:
        if (rec.U8(cursor + attribute_header::kNameLength) != 0) {
          if (index.namedData == AttributeIndex::kNone) index.namedData = cursor;
        } else if (index.data == AttributeIndex::kNone) {
          index.data = cursor;
        }
        break;
      case kAttrFileName: {
        if (index.fileNames < 2) ++index.fileNames;
        if (index.win32Name != AttributeIndex::kNone) break;  // the name search stops there
        uint16_t valueOffset = 0;
        rec.Get(cursor + attribute_header::kValueOffset, &valueOffset);
        const size_t valuePos = cursor + valueOffset;
        if (rec.Has(valuePos, file_name_value::kSize)) {
          rec.Get(valuePos + file_name_value::kNameSpace, &index.lastNameSpace);
          index.nameSpaceRead = true;
          if (index.lastNameSpace == kNameSpaceWin32) {
            index.win32Name = cursor;
            index.fallbackBeforeWin32 = index.fallbackName;
            break;
          }
        }
        if (index.fallbackName == 0) index.fallbackName = static_cast<uint16_t>(cursor);
        break;
      }
      default: break;
    }
    const uint16_t step = static_cast<uint16_t>(length & 0xFFFF);
    if (step == 0) break;
    cursor += step;
  }
  return index;
}

bool FindIndexedAttribute(RecordContext& ctx, const AttributeIndex& index,
                          std::span<const uint8_t> record, uint32_t type) {
  const ByteReader rec(record.data(), record.size());
  ctx.fallbackFileName = 0;
  size_t at = AttributeIndex::kNone;
  switch (type) {
    case kAttrStandardInfo: at = index.standardInfo; break;
    case kAttrAttributeList: at = index.attributeList; break;
    case kAttrData: at = index.data; break;
    case kAttrFileName:
      if (index.win32Name != AttributeIndex::kNone) {
        ctx.fileName.nameSpace = kNameSpaceWin32;
        ctx.fallbackFileName = index.fallbackBeforeWin32;
        at = index.win32Name;
        break;
      }
      if (index.nameSpaceRead) ctx.fileName.nameSpace = index.lastNameSpace;
      ctx.fallbackFileName = index.fallbackName;
      if (index.fallbackName != 0) at = index.fallbackName;
      break;
    default: return FindAttribute(ctx, record, type);
  }
  if (at == AttributeIndex::kNone) return false;
  ctx.attr = ParseAttributeHeader(rec.Sub(at, attribute_header::kCopySize));
  ctx.attrCursor = static_cast<uint16_t>(at);
  return true;
}

void LoadFileNameValue(RecordContext& ctx, std::span<const uint8_t> record, size_t pos) {
  ctx.fileName =
      ParseFileNameValue(ByteReader(record.data(), record.size()).Sub(pos, file_name_value::kSize));
}

void LoadStandardInfoValue(RecordContext& ctx, std::span<const uint8_t> record, size_t pos) {
  ctx.standardInfo = ParseStandardInfoValue(
      ByteReader(record.data(), record.size()).Sub(pos, standard_info_value::kSize));
}

ByteReader FileNameBytes(std::span<const uint8_t> record, size_t valuePos, uint8_t nameLength) {
  const size_t start = valuePos + file_name_value::kName;
  if (start >= record.size()) return ByteReader(record.data() + record.size(), 0);
  const size_t avail = (record.size() - start) & ~size_t{1};
  return ByteReader(record.data() + start, std::min<size_t>(avail, size_t{nameLength} * 2));
}

bool ConvertName(ByteReader name, uint16_t length, FoundEntry& entry) {
  if (length > kMaxNameUnits) return false;
  uint16_t units[kMaxNameUnits];
  size_t count = 0;
  const size_t avail = std::min<size_t>(length, name.size() / 2);
  for (; count < avail; ++count) {
    uint16_t u = 0;
    name.Get(2 * count, &u);
    if (u == 0) break;
    units[count] = u;
  }
  // At most 256 units, so at most 256 characters: the limit of 258 characters
  // that the name may reach is never met. The UTF-8 text can be longer than the
  // entry holds (256 three-byte characters); it is then cut between characters.
  // One text per thread, reused: most names fit it without a new allocation.
  thread_local std::string utf8;
  utf8.clear();
  AppendUtf16(&utf8, units, count);
  entry.name.Set(utf8);
  return true;
}

bool NonResidentHeaderFits(const RecordContext& ctx, std::span<const uint8_t> record) {
  const size_t cursor = ctx.attrCursor;
  const size_t step = ctx.attr.Step();
  return step >= attribute_header::kNonResidentSize && cursor + step <= record.size();
}

bool RunListFits(const RecordContext& ctx, std::span<const uint8_t> record) {
  return NonResidentHeaderFits(ctx, record) && ctx.attr.runListOffset < ctx.attr.Step();
}

}  // namespace tvo::ntfs
