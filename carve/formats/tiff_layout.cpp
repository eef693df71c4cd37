/*
 * Finds how far a TIFF structure reaches by visiting its directories and noting the furthest byte
 * that they or their data occupy. Walk reads the header to settle the byte order, then hands the
 * first directory's offset to a Walker, which keeps a stack of directories still to visit. Each
 * visit pushes the offsets of further directories and gathers the end, times, maker and flags into
 * one shared Structure. Offsets stay relative to the header, and the base is added only when bytes
 * are read or checked.
 */
#include "carve/formats/tiff_layout.h"

#include <algorithm>
#include <vector>

#include "carve/content_time.h"

namespace tvo::carve::tiff {
namespace {

uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
  }
}

// The state of one walk. s_ is not cleared between calls of Run, so each walk needs its own
// Walker.
class Walker {
 public:
  Walker(Candidate& c, uint64_t base, bool big) : c_(c), base_(base), big_(big) {}

  uint16_t U16(uint64_t off, bool* ok) {
    return big_ ? c_.U16Be(base_ + off, ok) : c_.U16Le(base_ + off, ok);
  }
  uint32_t U32(uint64_t off, bool* ok) {
    return big_ ? c_.U32Be(base_ + off, ok) : c_.U32Le(base_ + off, ok);
  }

  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint64_t entryAt;  // offset of the 12-byte entry
  };

  // Offset of the value (inline in the entry or out of line) and its size.
  bool ValueSpan(const Entry& e, uint64_t* at, uint64_t* size, bool* ok) {
    // The value field is the last 4 bytes of the entry. Two 2-byte elements fill it and stay
    // inline; two 4-byte elements need 8 bytes, so the field holds their offset instead. The
    // product is taken in 64 bits because a count times 8 can overflow 32.
    const uint32_t ts = TypeSize(e.type);
    *size = uint64_t{ts} * e.count;
    if (*size <= 4) {
      *at = e.entryAt + 8;
      return true;
    }
    *at = U32(e.entryAt + 8, ok);
    return *ok;
  }

  // The n-th element of an integer array value.
  uint32_t Element(const Entry& e, uint64_t at, uint32_t i, bool* ok) {
    // The index is not compared with the count here; the loops in WalkIfd and PairUp keep it in
    // range.
    if (e.type == 3 || e.type == 8) return U16(at + uint64_t{i} * 2, ok);
    if (e.type == 1 || e.type == 7) {
      return c_.U8(base_ + at + i, ok);
    }
    return U32(at + uint64_t{i} * 4, ok);
  }

  std::string Text(const Entry& e, uint64_t at, uint64_t size) {
    // The cap of 64 bytes keeps a huge count from forcing a large allocation. The text then ends
    // at its first NUL, if it has one.
    std::string s(static_cast<size_t>(std::min<uint64_t>(size, 64)), '\0');
    if (!c_.Read(base_ + at, s.data(), s.size())) return {};
    s.resize(std::find(s.begin(), s.end(), '\0') - s.begin());
    (void)e;
    return s;
  }

  void Grow(uint64_t end) { s_.end = std::max(s_.end, end); }

  // Reads one directory and pushes the ones it names onto queue. False means that a part of it
  // could not be read or lies outside the bytes; what was already gathered in s_ stays there.
  bool WalkIfd(uint64_t off, std::vector<uint64_t>& queue) {
    bool ok = true;
    const uint16_t n = U16(off, &ok);
    if (!ok || n == 0 || n > kMaxEntries) return false;
    // A 2-byte count, 12 bytes an entry and a 4-byte link to the next directory: 10 entries at
    // offset 8 take 126 bytes and end at 134.
    Grow(off + 2 + uint64_t{n} * 12 + 4);
    if (!c_.Has(base_ + off, 2 + uint64_t{n} * 12 + 4)) return false;
    std::vector<std::pair<Entry, uint64_t>> offsets, counts;  // (entry, value at) by kind
    Entry strips{}, stripCounts{}, tiles{}, tileCounts{};
    uint64_t stripsAt = 0, stripCountsAt = 0, tilesAt = 0, tileCountsAt = 0;
    bool haveStrips = false, haveStripCounts = false, haveTiles = false, haveTileCounts = false;
    uint32_t jpegOff = 0, jpegLen = 0;
    for (uint16_t i = 0; i < n; ++i) {
      Entry e{};
      e.entryAt = off + 2 + uint64_t{i} * 12;
      e.tag = U16(e.entryAt, &ok);
      e.type = U16(e.entryAt + 2, &ok);
      e.count = U32(e.entryAt + 4, &ok);
      if (!ok) return false;
      if (TypeSize(e.type) == 0) continue;  // unknown types are skipped, as readers do
      uint64_t at = 0, size = 0;
      if (!ValueSpan(e, &at, &size, &ok)) return false;
      if (size > 4) {
        if (!c_.Has(base_ + at, size)) return false;
        Grow(at + size);
      }
      // Strip and tile entries are only remembered here, since offsets can be paired with their
      // byte counts only once both entries have been seen, in whichever order they come.
      switch (e.tag) {
        case kTagStripOffsets: strips = e, stripsAt = at, haveStrips = true; break;
        case kTagStripByteCounts:
          stripCounts = e, stripCountsAt = at, haveStripCounts = true;
          break;
        case kTagTileOffsets: tiles = e, tilesAt = at, haveTiles = true; break;
        case kTagTileByteCounts: tileCounts = e, tileCountsAt = at, haveTileCounts = true; break;
        case kTagJpegOffset: jpegOff = Element(e, at, 0, &ok); break;
        case kTagJpegLength: jpegLen = Element(e, at, 0, &ok); break;
        case kTagSubIfds:
        case kTagExifIfd:
        case kTagGpsIfd:
        case kTagInteropIfd:
          for (uint32_t k = 0; k < std::min<uint32_t>(e.count, kMaxIfds); ++k) {
            const uint32_t sub = Element(e, at, k, &ok);
            if (ok && sub != 0) queue.push_back(sub);
          }
          break;
        case kTagMake:
          if (e.type == 2 && s_.make.empty()) s_.make = Text(e, at, size);
          break;
        case kTagDateTimeOriginal:
          // A later directory overwrites this time, whereas DateTime below keeps the first one
          // that parsed.
          if (e.type == 2) s_.timeOriginal = ParseExifTime(Text(e, at, size));
          break;
        case kTagDateTime:
          if (e.type == 2 && s_.timeModified == kNoTime)
            s_.timeModified = ParseExifTime(Text(e, at, size));
          break;
        case kTagDngVersion: s_.dng = true; break;
        case kTagRw2RawOffset: s_.endUnknown = true; break;
        default: break;
      }
      if (!ok) return false;
    }
    if (haveStrips &&
        !PairUp(strips, stripsAt, haveStripCounts ? &stripCounts : nullptr, stripCountsAt))
      return false;
    if (haveTiles && !PairUp(tiles, tilesAt, haveTileCounts ? &tileCounts : nullptr, tileCountsAt))
      return false;
    // An offset without a length leaves the end unknown but does not fail the directory.
    if (jpegOff != 0) {
      if (jpegLen == 0)
        s_.endUnknown = true;
      else if (!c_.Has(base_ + jpegOff, jpegLen))
        return false;
      else
        Grow(uint64_t{jpegOff} + jpegLen);
    }
    // Pushed last and so popped first: the chain of next directories is followed before the
    // sub-directories found here.
    const uint32_t next = U32(off + 2 + uint64_t{n} * 12, &ok);
    if (ok && next != 0) queue.push_back(next);
    return true;
  }

  // Offsets with their byte counts: the data each points at.
  bool PairUp(const Entry& offs, uint64_t offsAt, const Entry* counts, uint64_t countsAt) {
    if (!counts) {
      s_.endUnknown = true;
      return true;
    }
    // Arrays of unequal length are paired only as far as the shorter one goes.
    const uint32_t n = std::min({offs.count, counts->count, kMaxArray});
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t o = Element(offs, offsAt, i, &ok);
      const uint64_t len = Element(*counts, countsAt, i, &ok);
      if (!ok) return false;
      // An empty piece adds no data, so its offset may point anywhere. A piece at 1000 of 500
      // bytes moves the end to 1500.
      if (len == 0) continue;
      if (!c_.Has(base_ + o, len)) return false;
      Grow(o + len);
    }
    return true;
  }

  Structure Run(uint16_t magic, uint32_t first) {
    s_.bigEndian = big_;
    s_.magic = magic;
    s_.end = 8;
    std::vector<uint64_t> queue{first}, seen;
    while (!queue.empty()) {
      const uint64_t off = queue.back();
      queue.pop_back();
      // Links may form a loop or share a directory, so an offset is walked once; a directory that
      // names itself as the next would otherwise use up kMaxIfds.
      if (std::find(seen.begin(), seen.end(), off) != seen.end()) continue;
      if (static_cast<int>(seen.size()) >= kMaxIfds) break;
      seen.push_back(off);
      if (!WalkIfd(off, queue)) {
        // A broken first directory is no TIFF; a broken later one ends the walk.
        if (seen.size() == 1) return s_;
        break;
      }
    }
    s_.ifds = static_cast<int>(seen.size());
    s_.ok = true;
    return s_;
  }

 private:
  Candidate& c_;
  uint64_t base_;
  bool big_;
  Structure s_;
};

}  // namespace

Structure Walk(Candidate& bytes, uint64_t base) {
  bool ok = true;
  // The two bytes of the mark are equal, so it can be tested before the byte order is known.
  const uint16_t order = bytes.U16Le(base, &ok);
  if (!ok || (order != 0x4949 && order != 0x4D4D)) return {};
  const bool big = order == 0x4D4D;
  const uint16_t magic = big ? bytes.U16Be(base + 2, &ok) : bytes.U16Le(base + 2, &ok);
  const uint32_t first = big ? bytes.U32Be(base + 4, &ok) : bytes.U32Le(base + 4, &ok);
  if (!ok || first < 8) return {};
  // kMagicOrf covers both orders: "RO" read little-endian and "OR" read big-endian both give
  // 0x4F52.
  if (magic != kMagic && magic != kMagicOrf && magic != kMagicOrfS && magic != kMagicRw2) return {};
  Walker w(bytes, base, big);
  return w.Run(magic, first);
}

}  // namespace tvo::carve::tiff
