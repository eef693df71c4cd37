/*
 * Measures a ZIP archive by walking its local entries from offset 0 and then checking the central
 * directory and end record against what the walk found. A WalkState carries the position, the
 * header offsets, the newest time and the name hints from entry to entry, and KindOf turns the
 * hints into the final kind. The first check that fails ends the walk with a measurement that
 * marks the break. A session also saves the state before each entry, so that a later measurement
 * can resume behind changed bytes instead of starting over.
 */
#include "carve/formats/zip.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "carve/content_time.h"
#include "carve/formats/zip_layout.h"

namespace tvo::carve {
namespace {

using namespace zip;

// Bounds the local walk and the central directory walk alike.
constexpr uint32_t kMaxEntries = 1u << 20;
constexpr size_t kInflateChunk = 1 << 16;

// What the entries seen so far say of the kind.
struct Hints {
  bool contentTypes = false, word = false, xl = false, ppt = false;
  bool manifest = false, androidManifest = false, dex = false;
  Kind mimetype = Kind::kCount;
};

// All that the walk knows before it reads the entry at pos. A copy is enough to resume from there,
// so anything new that one entry passes on to the next belongs in here.
struct WalkState {
  uint64_t pos = 0;  // the next local header
  // Offsets of the local headers in ascending order, since pos only moves forward; the binary
  // search in Directory needs that order.
  std::vector<uint64_t> locals;
  int64_t newest = kNoTime;
  Hints hints;
};

// The match is exact. Any other text gives kCount, which leaves the kind to be told from the entry
// names.
Kind KindOfMimetype(std::string_view s) {
  if (s == "application/vnd.oasis.opendocument.text") return Kind::kOdt;
  if (s == "application/vnd.oasis.opendocument.spreadsheet") return Kind::kOds;
  if (s == "application/vnd.oasis.opendocument.presentation") return Kind::kOdp;
  if (s == "application/epub+zip") return Kind::kEpub;
  return Kind::kCount;
}

void NoteName(std::string_view name, Hints* h) {
  // substr stops at the end of the name, so a name shorter than the prefix simply does not match.
  auto starts = [&](std::string_view p) { return name.substr(0, p.size()) == p; };
  if (name == "[Content_Types].xml")
    h->contentTypes = true;
  else if (starts("word/"))
    h->word = true;
  else if (starts("xl/"))
    h->xl = true;
  else if (starts("ppt/"))
    h->ppt = true;
  else if (name == "META-INF/MANIFEST.MF")
    h->manifest = true;
  else if (name == "AndroidManifest.xml")
    h->androidManifest = true;
  else if (name == "classes.dex")
    h->dex = true;
}

// The order of the tests matters. A signed APK also carries META-INF/MANIFEST.MF, so it would be
// taken for a JAR if the manifest were tested first.
Kind KindOf(const Hints& h) {
  if (h.mimetype != Kind::kCount) return h.mimetype;
  if (h.contentTypes && h.word) return Kind::kDocx;
  if (h.contentTypes && h.xl) return Kind::kXlsx;
  if (h.contentTypes && h.ppt) return Kind::kPptx;
  if (h.androidManifest && h.dex) return Kind::kApk;
  if (h.manifest) return Kind::kJar;
  return Kind::kZip;
}

// Inflates raw deflate data from at; the end of the compressed data and the CRC of
// what it gave. False when the stream is broken or runs past limit.
bool Inflate(Candidate& c, uint64_t at, uint64_t limit, uint64_t* end, uint32_t* crc,
             uint64_t* size) {
  z_stream z{};
  // Negative window bits select raw deflate, as ZIP entries have no zlib header or trailer around
  // their data.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(kInflateChunk);
  uint32_t sum = crc32(0, nullptr, 0);
  uint64_t pos = at, produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (pos >= limit) break;
      const ByteReader r =
          c.Peek(pos, static_cast<size_t>(std::min<uint64_t>(kInflateChunk, limit - pos)));
      if (r.size() == 0) break;
      z.next_in = const_cast<Bytef*>(r.data());
      z.avail_in = static_cast<uInt>(r.size());
      // pos counts what was handed to zlib, not what it used, so the unused rest is taken off for
      // the end: with pos at 65636 and 65000 bytes left over, the stream ended at 636.
      pos += r.size();
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = out.size() - z.avail_out;
    sum = crc32(sum, out.data(), static_cast<uInt>(got));
    produced += got;
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (rc == Z_OK && got == 0 && z.avail_in == 0 && pos >= limit) break;
  }
  // Breaks out of the loop also arrive here, so the zlib state is released on success and on
  // failure.
  const bool done = rc == Z_STREAM_END;
  *end = pos - z.avail_in;
  *crc = sum;
  *size = produced;
  inflateEnd(&z);
  return done;
}

// CRC-32 of len bytes at at, taken window by window. If the data ends early, the result covers
// only the bytes that were there.
uint32_t StoredCrc(Candidate& c, uint64_t at, uint64_t len) {
  uint32_t sum = crc32(0, nullptr, 0);
  while (len > 0) {
    const ByteReader r =
        c.Peek(at, static_cast<size_t>(std::min<uint64_t>(len, Candidate::kWindow)));
    if (r.size() == 0) break;
    sum = crc32(sum, r.data(), static_cast<uInt>(r.size()));
    at += r.size();
    len -= r.size();
  }
  return sum;
}

// ZIP64 sizes from the extra field where the header's are 0xFFFFFFFF.
void Zip64Sizes(Candidate& c, uint64_t extra, uint16_t extraLen, uint64_t* usize, uint64_t* csize) {
  // Each extra field is a 2-byte id, a 2-byte length and that many bytes, so a step is at least 4
  // and the loop ends even on zero lengths.
  for (uint64_t at = extra; at + 4 <= extra + extraLen;) {
    bool ok = true;
    const uint16_t id = c.U16Le(at, &ok), len = c.U16Le(at + 2, &ok);
    if (!ok) return;
    if (id == kExtraZip64) {
      uint64_t p = at + 4;
      // A size is present only if its header field is saturated, the uncompressed one first. With
      // both saturated the compressed size lies 12 bytes into the field; if it alone is, it lies
      // at 4.
      if (*usize == 0xFFFFFFFF && p + 8 <= at + 4 + len) *usize = c.U64Le(p, &ok), p += 8;
      if (*csize == 0xFFFFFFFF && p + 8 <= at + 4 + len) *csize = c.U64Le(p, &ok);
      return;
    }
    at += 4 + uint64_t{len};
  }
}

// One pass over an archive. checkpoints may be null, in which case no states are saved.
class ZipWalk {
 public:
  ZipWalk(Candidate& c, std::vector<WalkState>* checkpoints) : c_(c), checkpoints_(checkpoints) {}

  Measurement Run(WalkState s) {
    Measurement m;
    m.kind = Kind::kZip;
    m.recognised = true;
    for (uint32_t n = 0; n < kMaxEntries; ++n) {
      bool ok = true;
      const uint32_t sig = c_.U32Le(s.pos, &ok);
      if (!ok) return Broken(m, s, s.pos);
      // Any other signature ends the local entries; Directory decides whether it is a valid
      // continuation.
      if (sig != kLocalSig) break;
      // Saved before Entry changes the state, so that resuming reads this entry again from its
      // header.
      if (checkpoints_) checkpoints_->push_back(s);
      const uint64_t entry = s.pos;
      if (!Entry(&s)) return Broken(m, s, s.pos == entry ? entry : s.pos, entry);
    }
    return Directory(m, s);
  }

 private:
  // A broken archive stays recognised, with the kind and time gathered so far. The given offset
  // can lie past the data, for instance after a comment that is cut short, so it is clamped to the
  // limit.
  Measurement Broken(Measurement m, const WalkState& s, uint64_t at, uint64_t goodBelow = 0) {
    m.valid = false;
    m.brokeAt = std::min(at, c_.Limit());
    m.goodBelow = goodBelow ? goodBelow : s.pos;
    m.length = std::min(at, c_.Limit());
    m.kind = KindOf(s.hints);
    m.contentTime = s.newest;
    return m;
  }

  // One local header and its data; s->pos moves past it. On failure s->pos is
  // where the data stopped checking out.
  bool Entry(WalkState* s) {
    uint8_t h[kLocalSize];
    if (!c_.Read(s->pos, h, sizeof h)) return false;
    const ByteReader r(h, sizeof h);
    const uint16_t flags = r.U16(kLocalFlags), method = r.U16(kLocalMethod);
    const uint16_t nameLen = r.U16(kLocalNameLen), extraLen = r.U16(kLocalExtraLen);
    uint32_t crc = r.U32(kLocalCrc);
    uint64_t csize = r.U32(kLocalCompressed), usize = r.U32(kLocalSizeField);
    std::string name(nameLen, '\0');
    if (!c_.Read(s->pos + kLocalSize, name.data(), nameLen)) return false;
    const uint64_t extra = s->pos + kLocalSize + nameLen;
    Zip64Sizes(c_, extra, extraLen, &usize, &csize);
    const bool zip64 = csize > 0xFFFFFFFFu || usize > 0xFFFFFFFFu;
    const uint64_t data = extra + extraLen;
    // Name, time and offset are noted before the data is checked, so an entry with damaged data
    // still helps to tell the kind.
    NoteName(name, &s->hints);
    const int64_t t = DosTime(r.U16(kLocalDate), r.U16(kLocalTime));
    if (PlausibleTime(t) && (s->newest == kNoTime || t > s->newest)) s->newest = t;
    s->locals.push_back(s->pos);
    const bool descriptor = flags & kFlagDescriptor;
    // Data that is encrypted or packed by another method cannot be checked against its CRC here;
    // only its extent is followed.
    const bool checkable =
        !(flags & kFlagEncrypted) && (method == kMethodStored || method == kMethodDeflated);
    uint64_t end = data + csize;
    // The header need not give the size in this case, but a deflate stream marks its own end, so
    // inflating it finds where the descriptor starts.
    if (descriptor && method == kMethodDeflated && !(flags & kFlagEncrypted)) {
      uint64_t got = 0;
      uint32_t sum = 0;
      if (!Inflate(c_, data, c_.Limit(), &end, &sum, &got)) {
        s->pos = end;
        return false;
      }
      // The descriptor, with or without its signature; 32- or 64-bit sizes.
      bool ok = true;
      uint64_t d = end;
      if (c_.U32Le(d, &ok) == kDescriptorSig) d += 4;
      crc = c_.U32Le(d, &ok);
      const uint64_t dc = c_.U32Le(d + 4, &ok);
      const bool wide = dc != end - data && c_.U64Le(d + 4, &ok) == end - data;
      if (!ok || crc != sum || (!wide && dc != end - data)) {
        s->pos = end;
        return false;
      }
      s->pos = d + (wide ? 20 : 12);
      return true;
    }
    if (descriptor) {
      // Sizes only in the descriptor and the data not self-delimiting: look for
      // the descriptor's signature whose size matches.
      for (uint64_t from = data; from < c_.Limit();) {
        const uint64_t at = c_.Find(from, c_.Limit(), "PK\x07\x08");
        if (at == Candidate::kNotFound) return false;
        bool ok = true;
        // The signature can also occur by chance inside the data, so the size after it must equal
        // the distance covered. With data at 100 and a signature at 600 the size must be 500, and
        // the next header is then at 616.
        if (c_.U32Le(at + 8, &ok) == at - data && ok) {
          crc = c_.U32Le(at + 4, &ok);
          s->pos = at + 16;
          return !checkable || StoredCrc(c_, data, at - data) == crc || method != kMethodStored;
        }
        from = at + 1;
      }
      return false;
    }
    // The entry claims more than there is, so the break is put at the end of the data.
    if (!c_.Has(data, csize)) {
      s->pos = c_.Limit();
      return false;
    }
    // Read only when short, so that a wrong size cannot cause a large allocation.
    if (name == "mimetype" && method == kMethodStored && csize < 128) {
      std::string mt(static_cast<size_t>(csize), '\0');
      if (c_.Read(data, mt.data(), mt.size())) s->hints.mimetype = KindOfMimetype(mt);
    }
    if (checkable) {
      uint32_t sum = 0;
      if (method == kMethodStored) {
        sum = StoredCrc(c_, data, csize);
      } else {
        uint64_t got = 0, inflatedEnd = 0;
        // The declared compressed size limits the input, so a damaged stream cannot run on into
        // the next entry.
        if (!Inflate(c_, data, data + csize, &inflatedEnd, &sum, &got) || got != usize) {
          s->pos = data + csize;
          return false;
        }
      }
      if (sum != crc) {
        s->pos = data + csize;
        return false;
      }
    }
    (void)zip64;
    s->pos = end;
    return true;
  }

  // Takes over where the local entries stopped. The central headers, the optional ZIP64 records
  // and the end record must follow one another without gaps.
  Measurement Directory(Measurement m, WalkState& s) {
    const uint64_t cdStart = s.pos;
    uint64_t pos = cdStart;
    uint64_t count = 0;
    for (; count < kMaxEntries; ++count) {
      uint8_t h[kCentralSize];
      if (!c_.Read(pos, h, sizeof h)) return Broken(m, s, pos, cdStart);
      const ByteReader r(h, sizeof h);
      if (r.U32(0) != kCentralSig) break;
      const uint32_t local = r.U32(kCentralLocalOffset);
      // Each central header must point at a local header that the walk passed. 0xFFFFFFFF means
      // the offset is held in a ZIP64 field, and it is accepted as it stands.
      if (local != 0xFFFFFFFF && !std::binary_search(s.locals.begin(), s.locals.end(), local))
        return Broken(m, s, pos, cdStart);
      const int64_t t = DosTime(r.U16(kCentralDate), r.U16(kCentralTime));
      if (PlausibleTime(t) && (s.newest == kNoTime || t > s.newest)) s.newest = t;
      pos += kCentralSize + uint64_t{r.U16(kCentralNameLen)} + r.U16(kCentralExtraLen) +
             r.U16(kCentralCommentLen);
    }
    bool ok = true;
    uint32_t sig = c_.U32Le(pos, &ok);
    if (ok && sig == kZip64EndSig) {
      // The record's own size leaves out its first 12 bytes, so a size of 44 means 56 bytes in
      // all.
      pos += 12 + c_.U64Le(pos + 4, &ok);
      sig = c_.U32Le(pos, &ok);
    }
    if (ok && sig == kZip64LocatorSig) {
      pos += kZip64LocatorSize;
      sig = c_.U32Le(pos, &ok);
    }
    uint8_t e[kEndSize];
    if (!ok || sig != kEndSig || !c_.Read(pos, e, sizeof e)) return Broken(m, s, pos, cdStart);
    const ByteReader r(e, sizeof e);
    const uint16_t entries = r.U16(kEndEntries);
    const uint32_t cdSize = r.U32(kEndCdSize), cdOffset = r.U32(kEndCdOffset);
    // All-ones fields defer to the ZIP64 records and are not compared. pos may already be past
    // those records, so a directory size that ends before pos is accepted too.
    const bool sizesOk =
        (entries == 0xFFFF || entries == count) &&
        (cdOffset == 0xFFFFFFFF || cdOffset == cdStart) &&
        (cdSize == 0xFFFFFFFF || cdSize == pos - cdStart || cdStart + cdSize <= pos);
    const uint64_t end = pos + kEndSize + r.U16(kEndCommentLen);
    // The counts must agree, so a local entry that the directory leaves out also breaks the
    // archive.
    if (!sizesOk || count != s.locals.size() || !c_.Has(0, end)) return Broken(m, s, end, cdStart);
    m.length = end;
    m.valid = true;
    m.kind = KindOf(s.hints);
    m.contentTime = s.newest;
    return m;
  }

  Candidate& c_;
  std::vector<WalkState>* checkpoints_;
};

// Keeps the checkpoints of the last measurement, so calls must concern the same candidate, with
// unchangedBelow telling how much of it is still the same.
class ZipSession final : public MeasureSession {
 public:
  Measurement Measure(Candidate& c, uint64_t unchangedBelow) override {
    WalkState from;
    size_t keep = 0;
    // Looks for the last entry whose fixed header is unchanged. With checkpoints at 0, 1000 and
    // 5000 and changes from 5010 on, the header at 5000 reaches 5030, so the walk resumes at 1000.
    // If none fits, it starts at 0.
    for (size_t i = checkpoints_.size(); i-- > 0;) {
      if (checkpoints_[i].pos + kLocalSize <= unchangedBelow) {
        from = checkpoints_[i];
        keep = i;
        break;
      }
    }
    // The chosen checkpoint is dropped as well, because Run saves it again as its first step.
    checkpoints_.resize(keep);
    ZipWalk w(c, &checkpoints_);
    return w.Run(from);
  }

 private:
  std::vector<WalkState> checkpoints_;
};

}  // namespace

// The signature is only four bytes and may turn up by chance, so the version, method and name
// length must be plausible too.
bool StartsZip(const ByteReader& h) {
  if (h.U32(0) != kLocalSig) return false;
  const uint16_t version = h.U16(4), method = h.U16(kLocalMethod);
  const uint16_t nameLen = h.U16(kLocalNameLen);
  return version < 100 && nameLen > 0 && nameLen < 1024 &&
         (method == 0 || method == 8 || method == 9 || method == 12 || method == 14 ||
          method == 93 || method == 95 || method == 98 || method == 99);
}

Measurement MeasureZip(Candidate& c) {
  uint8_t h[kLocalSize];
  if (!c.Read(0, h, sizeof h) || !StartsZip(ByteReader(h, sizeof h))) return NotRecognised();
  ZipWalk w(c, nullptr);
  return w.Run(WalkState{});
}

std::unique_ptr<MeasureSession> NewZipSession() { return std::make_unique<ZipSession>(); }

}  // namespace tvo::carve
