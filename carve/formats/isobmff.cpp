/*
 * Steps through the top-level boxes of MP4, QuickTime and HEIF style files, adding up sizes until
 * something that is not a known box appears. The first box's brand settles the kind, and the movie
 * header supplies the time. Which boxes were seen then decides validity; media data is skipped by
 * size and not decoded, so damage within it is not noticed here.
 */
#include "carve/formats/isobmff.h"

#include <array>
#include <string_view>

#include "carve/content_time.h"

namespace tvo::carve {
namespace {

constexpr int kMaxTopBoxes = 100000;
constexpr int kMaxChildBoxes = 4096;

// The first character goes into the top byte, matching the big-endian reads: "ftyp" becomes
// 0x66747970.
constexpr uint32_t Fourcc(std::string_view s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The boxes that stand at the top of such files.
constexpr std::array<uint32_t, 22> kTopBoxes = {
    Fourcc("ftyp"), Fourcc("moov"), Fourcc("mdat"), Fourcc("free"), Fourcc("skip"), Fourcc("wide"),
    Fourcc("uuid"), Fourcc("meta"), Fourcc("pdin"), Fourcc("moof"), Fourcc("mfra"), Fourcc("styp"),
    Fourcc("sidx"), Fourcc("ssix"), Fourcc("prft"), Fourcc("emsg"), Fourcc("udta"), Fourcc("pnot"),
    Fourcc("PICT"), Fourcc("junk"), Fourcc("idat"), Fourcc("beam")};

// An unlisted type ends the walk, so this list determines where a file followed by other data
// stops.
bool TopBox(uint32_t type) {
  for (uint32_t t : kTopBoxes)
    if (t == type) return true;
  return false;
}

Kind KindOfBrand(uint32_t brand) {
  switch (brand) {
    case Fourcc("qt  "): return Kind::kMov;
    case Fourcc("M4A "):
    case Fourcc("M4B "):
    case Fourcc("M4P "): return Kind::kM4a;
    case Fourcc("heic"):
    case Fourcc("heix"):
    case Fourcc("heim"):
    case Fourcc("heis"):
    case Fourcc("hevc"):
    case Fourcc("hevx"):
    case Fourcc("mif1"):
    case Fourcc("msf1"): return Kind::kHeic;
    case Fourcc("avif"):
    case Fourcc("avis"): return Kind::kAvif;
    default: break;
  }
  // The shift drops the fourth character, so "3gp4" and "3gp5" both match.
  if ((brand >> 8) == (Fourcc("3gp ") >> 8) || (brand >> 8) == (Fourcc("3g2 ") >> 8))
    return Kind::k3gp;
  return Kind::kMp4;
}

struct Box {
  uint64_t size = 0;  // whole box; 0 when it runs to the end
  uint32_t type = 0;
  uint32_t header = 8;  // 16 with a 64-bit size
};

bool ReadBox(Candidate& c, uint64_t at, Box* b) {
  bool ok = true;
  const uint32_t size = c.U32Be(at, &ok);
  b->type = c.U32Be(at + 4, &ok);
  if (!ok) return false;
  b->header = 8;
  b->size = size;
  // Size 1 means a 64-bit size follows the type, and it must cover its own 16 header bytes. Sizes
  // 2 to 7 could not hold even the short header.
  if (size == 1) {
    b->size = c.U64Be(at + 8, &ok);
    b->header = 16;
    if (!ok || b->size < 16) return false;
  } else if (size != 0 && size < 8) {
    return false;
  }
  return true;
}

// The creation time of mvhd inside moov [at, end).
int64_t MovieTime(Candidate& c, uint64_t at, uint64_t end) {
  for (int i = 0; i < kMaxChildBoxes && at + 8 <= end; ++i) {
    Box b;
    // A zero size would never advance at, and one beyond the parent would leave it. Comparing with
    // end - at cannot wrap, because the loop has checked at + 8 <= end.
    if (!ReadBox(c, at, &b) || b.size == 0 || b.size > end - at) return kNoTime;
    if (b.type == Fourcc("mvhd")) {
      bool ok = true;
      // Version 1 stores 64-bit times, version 0 has 32-bit ones; the creation time follows four
      // bytes of version and flags.
      const uint8_t version = c.U8(at + b.header, &ok);
      const uint64_t t =
          version == 1 ? c.U64Be(at + b.header + 4, &ok) : c.U32Be(at + b.header + 4, &ok);
      return ok ? Seconds1904(t) : kNoTime;
    }
    at += b.size;
  }
  return kNoTime;
}

}  // namespace

bool StartsIsoMedia(const ByteReader& h) {
  const uint32_t size = Be32(h, 0), type = Be32(h, 4);
  // The smallest holds the header, major brand and minor version, 8 + 4 + 4 bytes; compatible
  // brands add four each.
  if (type == Fourcc("ftyp")) return size >= 16 && size <= 1024 && size % 4 == 0;
  // QuickTime files of old may open with the movie or a spacer before the media.
  if (type == Fourcc("moov")) return size >= 16 && Be32(h, 12) == Fourcc("mvhd");
  // An empty eight-byte spacer puts the next box's type at offset 12.
  if (type == Fourcc("wide")) return size == 8 && Be32(h, 12) == Fourcc("mdat");
  return false;
}

Measurement MeasureIsoMedia(Candidate& c) {
  uint8_t head[64] = {};
  if (!c.Read(0, head, 16)) return NotRecognised();
  const ByteReader h(head, sizeof head);
  if (!StartsIsoMedia(h)) return NotRecognised();
  Measurement m;
  m.recognised = true;
  // Stands for files without ftyp, which are QuickTime; a leading ftyp replaces it.
  m.kind = Kind::kMov;
  bool haveMoov = false, haveMdat = false, haveMeta = false, haveFtyp = false;
  uint64_t pos = 0;
  for (int i = 0; i < kMaxTopBoxes; ++i) {
    Box b;
    if (!c.Has(pos, 8) || !ReadBox(c, pos, &b) || !TopBox(b.type)) break;
    if (b.size == 0) {
      // Runs to the end of the file: the end is not told.
      m.cut = true;
      pos = c.Limit();
      break;
    }
    if (!c.Has(pos, b.size)) {
      // The box claims more than there is: the boxes before pos hold, and the length takes in the
      // rest.
      m.brokeAt = c.Limit();
      m.goodBelow = pos;
      m.length = c.Limit();
      return m;
    }
    if (b.type == Fourcc("ftyp") && i == 0) {
      haveFtyp = true;
      bool ok = true;
      const uint32_t major = c.U32Be(pos + 8, &ok);
      m.kind = KindOfBrand(major);
      // HEIF's general brand: the compatible brands say whether it holds AV1.
      if (major == Fourcc("mif1") || major == Fourcc("msf1")) {
        // Compatible brands start after the header, major brand and minor version: a 28-byte ftyp
        // has three, at 16, 20 and 24.
        for (uint64_t at = pos + 16; at + 4 <= pos + b.size; at += 4)
          if (c.U32Be(at, &ok) == Fourcc("avif")) m.kind = Kind::kAvif;
      }
    } else if (b.type == Fourcc("moov")) {
      haveMoov = true;
      // A later moov is consulted just when no time has been found yet.
      if (m.contentTime == kNoTime) m.contentTime = MovieTime(c, pos + b.header, pos + b.size);
    } else if (b.type == Fourcc("mdat")) {
      haveMdat = true;
    } else if (b.type == Fourcc("meta")) {
      haveMeta = true;
    }
    pos += b.size;
  }
  if (!PlausibleTime(m.contentTime)) m.contentTime = kNoTime;
  m.captureTime = m.contentTime;
  m.length = pos;
  const bool picture = m.kind == Kind::kHeic || m.kind == Kind::kAvif;
  // Pictures need their meta box. Others need moov and also mdat, though a file without ftyp may
  // lack mdat. A box running to the end leaves the length untold, so such a file is not valid.
  m.valid = !m.cut && (picture ? haveMeta : haveMoov && (haveMdat || !haveFtyp));
  if (!m.valid && !m.cut) m.brokeAt = pos;
  return m;
}

}  // namespace tvo::carve
