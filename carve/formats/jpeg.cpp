#include "carve/formats/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "carve/content_time.h"
#include "carve/formats/jpeg_layout.h"
#include "carve/formats/tiff_layout.h"

namespace tvo::carve {
namespace {

using namespace jpeg;

// A run of zero bytes this long never occurs in entropy-coded data (every code
// word of a real picture has ones in it): the data past it is something else.
constexpr int kZeroRunBreak = 128;
// A checkpoint every this many bytes of entropy-coded data.
constexpr uint64_t kCheckpointStep = 4096;
// The decoder's view of the data: small, so that a continuation that fails at
// once costs little; the candidate's loads grow on their own as it reads on.
constexpr size_t kChunk = 16 << 10;
// The largest file whose whole picture is decoded to check it.
constexpr uint64_t kMaxDecodedFile = 64u << 20;

struct Huffman {
  bool defined = false;
  // Canonical decoding: codes of each length from mincode to maxcode.
  int32_t maxcode[18] = {};
  int32_t valptr[17] = {};
  int32_t mincode[17] = {};
  uint8_t vals[256] = {};
  // Fast path: the next 9 bits give the length (0: longer code) and the value.
  uint8_t fastLen[512] = {};
  uint8_t fastVal[512] = {};
};

bool BuildHuffman(const uint8_t counts[16], const uint8_t* vals, int total, Huffman* h) {
  *h = Huffman{};
  int code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    h->valptr[len] = k;
    h->mincode[len] = code;
    code += counts[len - 1];
    k += counts[len - 1];
    // More codes of a length than it has room for: no prefix code.
    if (code > (1 << len)) return false;
    h->maxcode[len] = counts[len - 1] ? code - 1 : -1;
    code <<= 1;
  }
  h->maxcode[17] = INT32_MAX;
  if (k != total) return false;
  std::memcpy(h->vals, vals, static_cast<size_t>(total));
  for (int len = 1; len <= 9; ++len) {
    for (int i = 0; i < counts[len - 1]; ++i) {
      const int c = h->mincode[len] + i;
      const int shift = 9 - len;
      for (int f = 0; f < (1 << shift); ++f) {
        h->fastLen[(c << shift) | f] = static_cast<uint8_t>(len);
        h->fastVal[(c << shift) | f] = h->vals[h->valptr[len] + i];
      }
    }
  }
  h->defined = true;
  return true;
}

struct Component {
  uint8_t id = 0, h = 1, v = 1;
  uint32_t blocksW = 0, blocksH = 0;  // of the whole component, in blocks
};

// What the headers before a scan set up, shared by the scan's checkpoints.
struct ScanSetup {
  std::array<Huffman, 8> tables;  // DC 0-3, AC 4-7
  std::vector<Component> frame;
  uint8_t hmax = 1, vmax = 1, precision = 8;
  uint32_t mcusX = 0, mcusY = 0;
  uint32_t restartInterval = 0;
  // The scan: its components (index into frame) and tables.
  int count = 0;
  int comp[kMaxComponents] = {};
  int dc[kMaxComponents] = {}, ac[kMaxComponents] = {};
  uint32_t totalMcus = 0;
  int blocksPerMcu = 0;
  int blockComp[kMaxBlocksPerMcu] = {};  // scan component of each block of an MCU
};

struct BitState {
  uint64_t pos = 0;  // next byte to take into the buffer
  uint64_t buf = 0;  // bits, the oldest at the top of the valid ones
  int bits = 0;
  bool marker = false;  // a marker at pos: no more data bytes
  int zeroRun = 0;
};

struct Checkpoint {
  BitState bits;
  uint32_t mcu = 0;
  int dcPred[kMaxComponents] = {};
  uint32_t nextRestart = 0;
  size_t setup = 0;  // index into the session's setups
};

struct Header {
  int64_t timeOriginal = kNoTime;
  int64_t timeModified = kNoTime;
  uint64_t mpfEnd = 0;
  bool mpfChecked = true;  // every picture the MPF lists starts with SOI
};

class Decoder {
 public:
  Decoder(Candidate& c, std::vector<Checkpoint>* checkpoints) : c_(c), checkpoints_(checkpoints) {}

  // Fails at brokeAt_.
  bool Fail(uint64_t at) {
    brokeAt_ = at;
    return false;
  }
  uint64_t BrokeAt() const { return brokeAt_; }

  // Takes bytes into the bit buffer up to 57 bits, stopping at a marker.
  void Fill(BitState& s) {
    while (s.bits <= 56 && !s.marker) {
      if (chunk_.size() == 0 || s.pos < chunkStart_ || s.pos - chunkStart_ + 2 > chunk_.size()) {
        chunk_ = c_.Peek(s.pos, kChunk);
        chunkStart_ = s.pos;
        if (chunk_.size() < 2) {
          // The data ends: what is left counts as a marker that never comes.
          s.marker = true;
          endOfData_ = true;
          return;
        }
      }
      const size_t at = static_cast<size_t>(s.pos - chunkStart_);
      const uint8_t b = chunk_.data()[at];
      if (b == 0xFF) {
        const uint8_t next = chunk_.data()[at + 1];
        if (next != 0) {
          s.marker = true;
          return;
        }
        s.pos += 2;
        s.zeroRun = 0;
      } else {
        s.pos += 1;
        if (b == 0) {
          if (++s.zeroRun >= kZeroRunBreak) {
            zeroBreak_ = true;
            zeroBreakAt_ = s.pos - static_cast<uint64_t>(s.zeroRun);
            s.marker = true;
            return;
          }
        } else {
          s.zeroRun = 0;
        }
      }
      s.buf |= uint64_t{b} << (56 - s.bits);
      s.bits += 8;
    }
  }

  uint64_t ErrorPlace(const BitState& s) const {
    if (zeroBreak_) return zeroBreakAt_;
    const uint64_t back = static_cast<uint64_t>(s.bits / 8);
    return s.pos > back ? s.pos - back : s.pos;
  }

  bool Bits(BitState& s, int n, int32_t* v) {
    if (n == 0) {
      *v = 0;
      return true;
    }
    if (s.bits < n) Fill(s);
    if (s.bits < n) return false;
    *v = static_cast<int32_t>(s.buf >> (64 - n));
    s.buf <<= n;
    s.bits -= n;
    return true;
  }

  bool Decode(BitState& s, const Huffman& h, int* value) {
    if (s.bits < 16) Fill(s);
    if (s.bits > 0) {
      const uint32_t peek = static_cast<uint32_t>(s.buf >> 55);
      const int len = h.fastLen[peek];
      if (len && len <= s.bits) {
        s.buf <<= len;
        s.bits -= len;
        *value = h.fastVal[peek];
        return true;
      }
    }
    int32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
      if (s.bits < 1) return false;
      code = (code << 1) | static_cast<int32_t>(s.buf >> 63);
      s.buf <<= 1;
      s.bits -= 1;
      if (h.maxcode[len] >= 0 && code <= h.maxcode[len] && code >= h.mincode[len]) {
        *value = h.vals[h.valptr[len] + code - h.mincode[len]];
        return true;
      }
    }
    return false;
  }

  bool DecodeBlock(BitState& s, const ScanSetup& setup, int sc, int* dcPred) {
    const Huffman& dc = setup.tables[setup.dc[sc]];
    const Huffman& ac = setup.tables[4 + setup.ac[sc]];
    const int dcMax = setup.precision + 3, acMax = setup.precision + 2;
    int t;
    if (!Decode(s, dc, &t) || t > dcMax) return false;
    int32_t diff;
    if (!Bits(s, t, &diff)) return false;
    if (t && diff < (1 << (t - 1))) diff -= (1 << t) - 1;
    *dcPred += diff;
    const int dcLimit = 1 << (setup.precision + 3);
    if (*dcPred >= dcLimit || *dcPred < -dcLimit) return false;
    for (int k = 1; k < 64;) {
      int rs;
      if (!Decode(s, ac, &rs)) return false;
      const int r = rs >> 4, size = rs & 15;
      if (size == 0) {
        if (r != 15) break;  // end of block
        k += 16;
        if (k > 64) return false;
        continue;
      }
      k += r;
      if (k > 63 || size > acMax) return false;
      int32_t bits;
      if (!Bits(s, size, &bits)) return false;
      ++k;
    }
    return true;
  }

  // Decodes the scan from cp on. On success the bit state stands at the marker
  // after the scan.
  bool DecodeScan(const ScanSetup& setup, size_t setupIndex, Checkpoint cp) {
    BitState& s = cp.bits;
    uint64_t lastMark = s.pos / kCheckpointStep;
    for (; cp.mcu < setup.totalMcus; ++cp.mcu) {
      if (setup.restartInterval && cp.mcu == cp.nextRestart && cp.mcu != 0) {
        // Padding to the byte, then RSTn in turn.
        if (s.bits >= 8) return Fail(ErrorPlace(s));
        Fill(s);
        if (!s.marker || zeroBreak_ || endOfData_) return Fail(ErrorPlace(s));
        // Fill left the marker's two bytes in the chunk.
        const uint8_t m = chunk_.data()[s.pos - chunkStart_ + 1];
        const uint32_t n = (cp.mcu / setup.restartInterval - 1) & 7;
        if (m != kRst0 + n) return Fail(s.pos);
        s = BitState{s.pos + 2, 0, 0, false, 0};
        std::fill(std::begin(cp.dcPred), std::end(cp.dcPred), 0);
        cp.nextRestart += setup.restartInterval;
      } else if (setup.restartInterval && cp.mcu == 0) {
        cp.nextRestart = setup.restartInterval;
      }
      if (checkpoints_ && s.pos / kCheckpointStep != lastMark) {
        lastMark = s.pos / kCheckpointStep;
        cp.setup = setupIndex;
        checkpoints_->push_back(cp);
      }
      for (int b = 0; b < setup.blocksPerMcu; ++b) {
        const int sc = setup.blockComp[b];
        if (!DecodeBlock(s, setup, sc, &cp.dcPred[sc])) return Fail(ErrorPlace(s));
      }
    }
    // What is left of the last byte is padding (ones); then a marker.
    if (s.bits >= 8) return Fail(ErrorPlace(s));
    if (s.bits > 0 && (s.buf >> (64 - s.bits)) != (uint64_t{1} << s.bits) - 1)
      return Fail(ErrorPlace(s));
    Fill(s);
    if (!s.marker || zeroBreak_ || endOfData_) return Fail(ErrorPlace(s));
    scanEnd_ = s.pos;
    return true;
  }

  uint64_t ScanEnd() const { return scanEnd_; }

 private:
  Candidate& c_;
  std::vector<Checkpoint>* checkpoints_;
  ByteReader chunk_;
  uint64_t chunkStart_ = 0;
  uint64_t brokeAt_ = kNoBreak;
  bool zeroBreak_ = false;
  uint64_t zeroBreakAt_ = 0;
  bool endOfData_ = false;
  uint64_t scanEnd_ = 0;
};

void ReadExif(const ByteReader& seg, Header* h) {
  // "Exif\0\0" then a TIFF structure.
  if (!HasText(seg, 0, std::string_view("Exif\0\0", 6))) return;
  SpanBytes bytes(std::span<const uint8_t>(seg.data() + 6, seg.size() - 6));
  Candidate c(bytes, bytes.Size());
  const tiff::Structure t = tiff::Walk(c, 0);
  if (h->timeOriginal == kNoTime) h->timeOriginal = t.timeOriginal;
  if (h->timeModified == kNoTime) h->timeModified = t.timeModified;
}

// MPF: the end of the last picture it lists, from the MPF's TIFF header at base.
void ReadMpf(const ByteReader& seg, uint64_t segStart, Candidate& file, Header* h) {
  if (!HasText(seg, 0, std::string_view("MPF\0", 4))) return;
  const ByteReader t = seg.Sub(4, seg.size() - 4);
  const uint64_t base = segStart + 4;
  const bool big = t.U16(0) == 0x4D4D;
  auto u16 = [&](size_t o) { return big ? Be16(t, o) : t.U16(o); };
  auto u32 = [&](size_t o) { return big ? Be32(t, o) : t.U32(o); };
  if (!t.Has(0, 8)) return;
  const uint32_t ifd = u32(4);
  const uint16_t n = u16(ifd);
  for (uint32_t i = 0; i < n && i < 64; ++i) {
    const size_t e = ifd + 2 + size_t{i} * 12;
    if (!t.Has(e, 12)) return;
    if (u16(e) != kTagMpEntry) continue;
    const uint32_t count = u32(e + 4) / kMpEntrySize;
    const uint32_t at = u32(e + 8);
    for (uint32_t k = 0; k < count && k < 64; ++k) {
      const size_t me = at + size_t{k} * kMpEntrySize;
      if (!t.Has(me, kMpEntrySize)) return;
      const uint32_t size = u32(me + 4), off = u32(me + 8);
      if (off == 0) continue;  // the first picture: this file's own
      bool ok = true;
      if (file.U16Be(base + off, &ok) != 0xFFD8 || !ok) h->mpfChecked = false;
      h->mpfEnd = std::max(h->mpfEnd, base + off + size);
    }
  }
}

// Checks that the whole picture decodes (at the smallest scale) without a warning.
bool DecodesWhole(Candidate& c, uint64_t length) {
  if (length > kMaxDecodedFile) return true;  // too big to hold: the markers have to do
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!c.Read(0, bytes.data(), bytes.size())) return false;
  tjhandle tj = tjInitDecompress();
  if (!tj) return true;
  int w = 0, h = 0, sub = 0, space = 0;
  bool ok = tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &space) == 0;
  if (ok) {
    const int sw = (w + 7) / 8, sh = (h + 7) / 8;
    std::vector<uint8_t> out(static_cast<size_t>(sw) * sh * 4 + 16);
    ok = tjDecompress2(tj, bytes.data(), bytes.size(), out.data(), sw, 0, sh, TJPF_GRAY,
                       TJFLAG_STOPONWARNING | TJFLAG_FASTDCT) == 0;
  }
  tjDestroy(tj);
  return ok;
}

class JpegMeasure {
 public:
  JpegMeasure(Candidate& c, std::vector<Checkpoint>* cps,
              std::vector<std::shared_ptr<ScanSetup>>* setups)
      : c_(c), checkpoints_(cps), setups_(setups) {}

  Measurement Run(const Checkpoint* resume, const Header* resumeHeader) {
    Measurement m;
    m.kind = Kind::kJpeg;
    uint64_t pos = 2;
    Header header;
    ScanSetup setup;
    bool haveFrame = false, baseline = true;
    if (resume) {
      m.recognised = true;
      header = *resumeHeader;
      const ScanSetup& s = *(*setups_)[resume->setup];
      Decoder d(c_, checkpoints_);
      if (!d.DecodeScan(s, resume->setup, *resume)) return Broken(m, d.BrokeAt());
      setup = s;
      haveFrame = true;
      pos = d.ScanEnd();
    } else {
      bool ok = true;
      if (c_.U16Be(0, &ok) != 0xFFD8 || !ok) return NotRecognised();
    }
    m.recognised = true;
    for (int segments = 0; segments < 100000; ++segments) {
      bool ok = true;
      if (c_.U8(pos, &ok) != 0xFF || !ok) return Broken(m, pos);
      uint8_t marker = 0xFF;
      while (marker == 0xFF) {
        marker = c_.U8(++pos, &ok);
        if (!ok) return Broken(m, pos);
      }
      ++pos;  // past the marker byte
      if (marker == kEoi) return Finish(m, pos, header, haveFrame, baseline);
      if (marker == kSoi || IsRst(marker) || marker == kTem || marker == 0)
        return Broken(m, pos - 2);
      const uint16_t len = c_.U16Be(pos, &ok);
      if (!ok || len < 2) return Broken(m, pos - 2);
      const uint64_t segStart = pos + 2, segLen = len - 2u;
      if (!c_.Has(segStart, segLen)) return Broken(m, c_.Limit());
      if (marker == kSos) {
        if (!haveFrame) return Broken(m, pos - 2);
        const uint64_t dataStart = segStart + segLen;
        if (baseline && SetUpScan(c_.Peek(segStart, segLen), &setup)) {
          setups_->push_back(std::make_shared<ScanSetup>(setup));
          Decoder d(c_, checkpoints_);
          Checkpoint cp;
          cp.bits.pos = dataStart;
          if (!d.DecodeScan(*setups_->back(), setups_->size() - 1, cp))
            return Broken(m, d.BrokeAt());
          pos = d.ScanEnd();
        } else {
          baseline = false;
          pos = SkipScan(dataStart);
          if (pos == kNoBreak) return Broken(m, c_.Limit());
        }
        if (checkpoints_) lastHeader_ = header;
        continue;
      }
      if (segLen > 0 && !c_.Has(segStart, segLen)) return Broken(m, pos);
      const ByteReader seg = c_.Peek(segStart, segLen);
      if (seg.size() != segLen) return Broken(m, pos);
      if (marker == kDht) {
        if (!ReadTables(seg, &setup)) return Broken(m, pos - 2);
      } else if (marker == kDri) {
        setup.restartInterval = Be16(seg, 0);
      } else if (marker == kSof0 || marker == kSof1) {
        if (haveFrame || !ReadFrame(seg, &setup)) return Broken(m, pos - 2);
        haveFrame = true;
      } else if (IsSof(marker)) {
        if (haveFrame) return Broken(m, pos - 2);
        haveFrame = true;
        baseline = false;
      } else if (marker == kApp1) {
        ReadExif(seg, &header);
      } else if (marker == kApp2) {
        ReadMpf(seg, segStart, c_, &header);
      }
      if (checkpoints_) lastHeader_ = header;
      pos = segStart + segLen;
    }
    return Broken(m, pos);
  }

  const Header& LastHeader() const { return lastHeader_; }

 private:
  Measurement Broken(Measurement m, uint64_t at) {
    m.valid = false;
    m.brokeAt = std::min(at, c_.Limit());
    m.length = m.brokeAt;
    return m;
  }

  Measurement Finish(Measurement m, uint64_t end, const Header& h, bool haveFrame, bool baseline) {
    if (!haveFrame) return Broken(m, end);
    m.length = end;
    if (h.mpfEnd > end) {
      if (!h.mpfChecked || !c_.Has(0, h.mpfEnd)) return Broken(m, std::min(h.mpfEnd, c_.Limit()));
      m.length = h.mpfEnd;
    }
    m.valid = baseline || DecodesWhole(c_, end);
    if (!m.valid) m.brokeAt = end;
    m.contentTime = h.timeOriginal != kNoTime ? h.timeOriginal : h.timeModified;
    m.captureTime = h.timeOriginal;
    return m;
  }

  // Past the entropy-coded data of a scan that is not decoded: to the first marker
  // other than a restart; kNoBreak when the data ends first.
  uint64_t SkipScan(uint64_t pos) {
    while (pos < c_.Limit()) {
      const ByteReader r = c_.Peek(pos, 1 << 16);
      if (r.size() < 2) return kNoBreak;
      for (size_t i = 0; i + 1 < r.size(); ++i) {
        if (r.data()[i] != 0xFF) continue;
        const uint8_t n = r.data()[i + 1];
        if (n != 0 && !IsRst(n) && n != 0xFF) return pos + i;
      }
      pos += r.size() - 1;
    }
    return kNoBreak;
  }

  static bool ReadTables(const ByteReader& seg, ScanSetup* s) {
    size_t at = 0;
    while (at < seg.size()) {
      const uint8_t tc = seg.U8(at) >> 4, th = seg.U8(at) & 15;
      if (tc > 1 || th > 3 || !seg.Has(at + 1, 16)) return false;
      uint8_t counts[16];
      seg.CopyBytes(at + 1, counts, 16);
      int total = 0;
      for (uint8_t n : counts) total += n;
      if (total > 256 || !seg.Has(at + 17, static_cast<size_t>(total))) return false;
      if (!BuildHuffman(counts, seg.data() + at + 17, total, &s->tables[tc * 4 + th])) return false;
      at += 17 + static_cast<size_t>(total);
    }
    return true;
  }

  static bool ReadFrame(const ByteReader& seg, ScanSetup* s) {
    s->precision = seg.U8(0);
    const uint16_t height = Be16(seg, 1), width = Be16(seg, 3);
    const uint8_t n = seg.U8(5);
    if ((s->precision != 8 && s->precision != 12) || width == 0 || height == 0 || n == 0 ||
        n > kMaxComponents || !seg.Has(6, size_t{n} * 3))
      return false;
    s->frame.clear();
    s->hmax = s->vmax = 1;
    for (uint8_t i = 0; i < n; ++i) {
      Component c;
      c.id = seg.U8(6 + i * 3);
      c.h = seg.U8(7 + i * 3) >> 4;
      c.v = seg.U8(7 + i * 3) & 15;
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
      s->hmax = std::max(s->hmax, c.h);
      s->vmax = std::max(s->vmax, c.v);
      s->frame.push_back(c);
    }
    for (Component& c : s->frame) {
      const uint32_t cw = (uint32_t{width} * c.h + s->hmax - 1) / s->hmax;
      const uint32_t ch = (uint32_t{height} * c.v + s->vmax - 1) / s->vmax;
      c.blocksW = (cw + 7) / 8;
      c.blocksH = (ch + 7) / 8;
    }
    s->mcusX = (width + 8u * s->hmax - 1) / (8u * s->hmax);
    s->mcusY = (height + 8u * s->vmax - 1) / (8u * s->vmax);
    return true;
  }

  // A baseline scan over components of the frame; false for a scan that is not
  // decoded here (progressive, or tables missing).
  static bool SetUpScan(const ByteReader& seg, ScanSetup* s) {
    const uint8_t n = seg.U8(0);
    if (n == 0 || n > s->frame.size() || !seg.Has(1, size_t{n} * 2 + 3)) return false;
    if (seg.U8(1 + n * 2) != 0 || seg.U8(2 + n * 2) != 63 || seg.U8(3 + n * 2) != 0) return false;
    s->count = n;
    s->blocksPerMcu = 0;
    for (uint8_t i = 0; i < n; ++i) {
      const uint8_t id = seg.U8(1 + i * 2), tables = seg.U8(2 + i * 2);
      int found = -1;
      for (size_t k = 0; k < s->frame.size(); ++k)
        if (s->frame[k].id == id) found = static_cast<int>(k);
      if (found < 0) return false;
      s->comp[i] = found;
      s->dc[i] = tables >> 4;
      s->ac[i] = tables & 15;
      if (s->dc[i] > 3 || s->ac[i] > 3 || !s->tables[s->dc[i]].defined ||
          !s->tables[4 + s->ac[i]].defined)
        return false;
      const Component& c = s->frame[found];
      const int blocks = n == 1 ? 1 : c.h * c.v;
      for (int b = 0; b < blocks; ++b) {
        if (s->blocksPerMcu >= kMaxBlocksPerMcu) return false;
        s->blockComp[s->blocksPerMcu++] = i;
      }
    }
    if (n == 1) {
      const Component& c = s->frame[s->comp[0]];
      s->totalMcus = c.blocksW * c.blocksH;
    } else {
      s->totalMcus = s->mcusX * s->mcusY;
    }
    return s->totalMcus > 0;
  }

  Candidate& c_;
  std::vector<Checkpoint>* checkpoints_;
  std::vector<std::shared_ptr<ScanSetup>>* setups_;
  Header lastHeader_;
};

class JpegSession final : public MeasureSession {
 public:
  Measurement Measure(Candidate& c, uint64_t unchangedBelow) override {
    // The last checkpoint whose bytes all lie below the changed part.
    const Checkpoint* resume = nullptr;
    size_t keep = 0;
    for (size_t i = checkpoints_.size(); i-- > 0;) {
      if (checkpoints_[i].bits.pos + 16 <= unchangedBelow &&
          checkpoints_[i].setup < setups_.size()) {
        resume = &checkpoints_[i];
        keep = i + 1;
        break;
      }
    }
    if (!resume) {
      checkpoints_.clear();
      setups_.clear();
      JpegMeasure j(c, &checkpoints_, &setups_);
      Measurement m = j.Run(nullptr, nullptr);
      header_ = j.LastHeader();
      return m;
    }
    const Checkpoint from = *resume;
    checkpoints_.resize(keep);
    setups_.resize(from.setup + 1);
    JpegMeasure j(c, &checkpoints_, &setups_);
    const Header h = header_;
    Measurement m = j.Run(&from, &h);
    return m;
  }

 private:
  std::vector<Checkpoint> checkpoints_;
  std::vector<std::shared_ptr<ScanSetup>> setups_;
  Header header_;  // what the headers before the first scan gave
};

}  // namespace

bool JpegContinues(const ByteReader& r) {
  // Entropy-coded data: 0xFF only as FF 00 or a restart marker, up to an EOI.
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    if (r.data()[i] != 0xFF) continue;
    const uint8_t n = r.data()[i + 1];
    if (n == kEoi) return true;
    if (n != 0 && !IsRst(n)) return false;
    ++i;
  }
  return true;
}

bool StartsJpeg(const ByteReader& head) {
  // SOI and a marker segment: APPn, a table, a frame or a comment.
  if (head.U8(0) != 0xFF || head.U8(1) != kSoi || head.U8(2) != 0xFF) return false;
  const uint8_t m = head.U8(3);
  if (!((m >= 0xE0 && m <= 0xEF) || m == kDqt || m == kDht || m == 0xFE || IsSof(m) || m == kDri))
    return false;
  return Be16(head, 4) >= 2;
}

Measurement MeasureJpeg(Candidate& bytes) {
  std::vector<std::shared_ptr<ScanSetup>> setups;
  JpegMeasure j(bytes, nullptr, &setups);
  return j.Run(nullptr, nullptr);
}

std::unique_ptr<MeasureSession> NewJpegSession() { return std::make_unique<JpegSession>(); }

}  // namespace tvo::carve
