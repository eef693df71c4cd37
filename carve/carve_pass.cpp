#include "carve/carve_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "carve/candidate.h"
#include "carve/formats/format.h"

namespace tvo::carve {
namespace {

constexpr size_t kExtentBatch = 4096;
constexpr size_t kMaxMatches = 8;
// Past the break a parser reports, the boundary may still lie this far on (what
// its decoder had buffered).
constexpr uint64_t kBreakSlack = 64;
// The first read of a continuation being tried: most fail within a few KiB.
constexpr size_t kSearchLoad = 16 << 10;

// The free clusters less those that listed finds own, numbered in order
// ("ordinals"): a file that runs into a cluster in use goes on at the next ordinal.
class FreeMap {
 public:
  struct Extent {
    uint64_t first, count, ordinal;
  };

  void Load(CarveVolume& v) {
    std::vector<ClusterExtent> owned = v.OwnedClusters();
    std::sort(owned.begin(), owned.end(),
              [](const ClusterExtent& a, const ClusterExtent& b) { return a.first < b.first; });
    std::vector<ClusterExtent> batch(kExtentBatch);
    uint64_t from = 0;
    size_t o = 0;
    for (;;) {
      const size_t n = v.FreeExtents(from, batch);
      if (n == 0) break;
      for (size_t i = 0; i < n; ++i) {
        ClusterExtent e = batch[i];
        if (e.first < from) {  // overlapping what came before: keep only what is new
          if (e.end() <= from) continue;
          e.count = e.end() - from;
          e.first = from;
        }
        from = e.end();
        // Less the owned clusters.
        while (o < owned.size() && owned[o].end() <= e.first) ++o;
        uint64_t at = e.first;
        for (size_t k = o; k < owned.size() && owned[k].first < e.end(); ++k) {
          if (owned[k].first > at) Add(at, owned[k].first - at);
          at = std::max(at, owned[k].end());
        }
        if (at < e.end()) Add(at, e.end() - at);
      }
      if (from >= v.ClusterCount()) break;
    }
  }

  uint64_t Total() const { return total_; }
  const std::vector<Extent>& Extents() const { return extents_; }

  size_t ExtentOf(uint64_t ordinal) const {
    auto it = std::upper_bound(extents_.begin(), extents_.end(), ordinal,
                               [](uint64_t o, const Extent& e) { return o < e.ordinal; });
    return static_cast<size_t>(it - extents_.begin()) - 1;
  }
  uint64_t ClusterOf(uint64_t ordinal) const {
    const Extent& e = extents_[ExtentOf(ordinal)];
    return e.first + (ordinal - e.ordinal);
  }

 private:
  void Add(uint64_t first, uint64_t count) {
    if (!extents_.empty() && extents_.back().first + extents_.back().count == first) {
      extents_.back().count += count;
    } else {
      extents_.push_back({first, count, total_});
    }
    total_ += count;
  }

  std::vector<Extent> extents_;
  uint64_t total_ = 0;
};

// Ordinals that finds of this pass took: [start, end) by start.
class Claims {
 public:
  bool Claimed(uint64_t o) const {
    auto it = ranges_.upper_bound(o);
    if (it == ranges_.begin()) return false;
    --it;
    return o < it->second;
  }
  // o itself, or the first ordinal past the claimed range that holds it.
  uint64_t NextFree(uint64_t o) const {
    for (;;) {
      auto it = ranges_.upper_bound(o);
      if (it == ranges_.begin()) return o;
      --it;
      if (o >= it->second) return o;
      o = it->second;
    }
  }
  // The start of the first claim after o (UINT64_MAX when none).
  uint64_t NextClaimAfter(uint64_t o) const {
    auto it = ranges_.upper_bound(o);
    return it == ranges_.end() ? UINT64_MAX : it->first;
  }
  void Claim(uint64_t start, uint64_t end) {
    if (end > start) ranges_[start] = end;
  }

 private:
  std::map<uint64_t, uint64_t> ranges_;
};

// Where a candidate's clusters come from: runs of ordinals, the next one taken on
// demand (past claimed ordinals), with gaps that the fragment search put in.
class Layout {
 public:
  struct Piece {
    uint64_t logical, ordinal, count;
  };

  Layout(const FreeMap& map, const Claims& claims, uint64_t startOrdinal)
      : map_(&map), claims_(&claims) {
    pieces_.push_back({0, startOrdinal, 0});
  }

  // Makes at least n clusters known; false when the free space ends first.
  bool Extend(uint64_t n) {
    while (Known() < n) {
      Piece& last = pieces_.back();
      const uint64_t next = last.ordinal + last.count;
      const uint64_t at = claims_->NextFree(next);
      if (at >= map_->Total()) return false;
      if (at != next) {
        if (last.count == 0) {
          last.ordinal = at;
        } else {
          pieces_.push_back({Known(), at, 0});
        }
        continue;
      }
      const uint64_t stop = std::min(map_->Total(), claims_->NextClaimAfter(at));
      pieces_.back().count += std::min(stop - at, n - Known());
    }
    return true;
  }

  uint64_t Known() const { return pieces_.back().logical + pieces_.back().count; }

  // The ordinal of logical cluster i (known).
  uint64_t OrdinalOf(uint64_t i) const {
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), i,
                               [](uint64_t v, const Piece& p) { return v < p.logical; });
    --it;
    return it->ordinal + (i - it->logical);
  }

  // The same layout up to logical cluster k, then `gap` free ordinals left out.
  // False when the free space ends within the gap.
  bool Branch(uint64_t k, uint64_t gap, Layout* out) const {
    Layout copy = *this;
    if (!copy.Extend(k + 1)) return false;
    const uint64_t gapStart = copy.OrdinalOf(k);
    // Cut the pieces at k.
    while (copy.pieces_.size() > 1 && copy.pieces_.back().logical >= k) copy.pieces_.pop_back();
    Piece& last = copy.pieces_.back();
    last.count = std::min(last.count, k - last.logical);
    // Skip gap free ordinals from gapStart.
    uint64_t at = claims_->NextFree(gapStart);
    for (uint64_t left = gap; left > 0;) {
      const uint64_t stop = std::min(map_->Total(), claims_->NextClaimAfter(at));
      const uint64_t n = std::min(left, stop - at);
      left -= n;
      at = claims_->NextFree(at + n);
      if (at >= map_->Total()) return false;
    }
    copy.pieces_.push_back({k, at, 0});
    if (!copy.Extend(k + 1)) return false;
    *out = std::move(copy);
    return true;
  }

  // The cluster runs of the first n logical clusters (known).
  std::vector<ClusterExtent> Runs(uint64_t n) const {
    std::vector<ClusterExtent> runs;
    for (const Piece& p : pieces_) {
      if (p.logical >= n) break;
      uint64_t o = p.ordinal, left = std::min(p.count, n - p.logical);
      while (left > 0) {
        const FreeMap::Extent& e = map_->Extents()[map_->ExtentOf(o)];
        const uint64_t take = std::min(left, e.ordinal + e.count - o);
        const uint64_t first = e.first + (o - e.ordinal);
        if (!runs.empty() && runs.back().end() == first)
          runs.back().count += take;
        else
          runs.push_back({first, take});
        o += take;
        left -= take;
      }
    }
    return runs;
  }

  // Claims the ordinals of the first n logical clusters.
  void ClaimFirst(uint64_t n, Claims& claims) const {
    for (const Piece& p : pieces_) {
      if (p.logical >= n) break;
      claims.Claim(p.ordinal, p.ordinal + std::min(p.count, n - p.logical));
    }
  }

  int Pieces(uint64_t n) const {
    int k = 0;
    for (const Piece& p : pieces_)
      if (p.logical < n && p.count > 0) ++k;
    return k;
  }

 private:
  const FreeMap* map_;
  const Claims* claims_;
  std::vector<Piece> pieces_;
};

// The bytes of a layout, read from the volume cluster by cluster stretch; holes of
// the image read as zeros without a read.
class LayoutBytes final : public CandidateBytes {
 public:
  LayoutBytes(CarveVolume& v, const FreeMap& map, Layout& layout, uint64_t bound, bool* readError)
      : v_(v),
        map_(map),
        layout_(layout),
        bound_(bound),
        cs_(v.ClusterSize()),
        readError_(readError) {}

  uint64_t Size() const override { return bound_; }

  size_t ReadAt(uint64_t off, uint8_t* buf, size_t len) override {
    if (off >= bound_) return 0;
    len = static_cast<size_t>(std::min<uint64_t>(len, bound_ - off));
    size_t done = 0;
    while (done < len) {
      const uint64_t pos = off + done;
      const uint64_t i = pos / cs_;
      const uint64_t lastWanted = (off + len - 1) / cs_;
      if (!layout_.Extend(lastWanted + 1) && !layout_.Extend(i + 1)) break;
      // A stretch of clusters next to each other on the volume.
      const uint64_t o = layout_.OrdinalOf(i);
      const uint64_t cluster = map_.ClusterOf(o);
      uint64_t n = 1;
      while (i + n <= lastWanted && i + n < layout_.Known() && layout_.OrdinalOf(i + n) == o + n &&
             map_.ClusterOf(o + n) == cluster + n)
        ++n;
      if (!ReadStretch(cluster, n)) {
        *readError_ = true;
        break;
      }
      const uint64_t in = pos - i * cs_;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(len - done, n * cs_ - in));
      std::memcpy(buf + done, scratch_.data() + in, take);
      done += take;
    }
    return done;
  }

 private:
  bool ReadStretch(uint64_t cluster, uint64_t n) {
    scratch_.resize(static_cast<size_t>(n * cs_));
    for (uint64_t k = 0; k < n;) {
      uint64_t begin = 0, end = 0;
      v_.DataAfter(cluster + k, &begin, &end);
      if (begin > cluster + k) {
        const uint64_t zeros = std::min(n - k, begin - (cluster + k));
        std::memset(scratch_.data() + k * cs_, 0, static_cast<size_t>(zeros * cs_));
        k += zeros;
        continue;
      }
      const uint64_t m = std::min(n - k, std::max<uint64_t>(1, end - (cluster + k)));
      if (!v_.ReadClusters(cluster + k, m, scratch_.data() + k * cs_)) return false;
      k += m;
    }
    return true;
  }

  CarveVolume& v_;
  const FreeMap& map_;
  Layout& layout_;
  uint64_t bound_;
  uint32_t cs_;
  bool* readError_;
  std::vector<uint8_t> scratch_;
};

class Pass {
 public:
  Pass(CarveVolume& v, const CarveCallbacks& cb, const CarveLimits& limits)
      : v_(v), cb_(cb), limits_(limits), cs_(v.ClusterSize()) {}

  CarveResult Run() {
    if (cs_ == 0) return result_;
    map_.Load(v_);
    starts_ = v_.ListedStarts();
    std::sort(starts_.begin(), starts_.end());
    result_.freeClusters = map_.Total();
    const size_t headLen = std::min<size_t>(kHeadSize, cs_);
    std::vector<uint8_t> heads;
    uint64_t done = 0;
    for (const FreeMap::Extent& e : map_.Extents()) {
      for (uint64_t c = e.first; c < e.first + e.count;) {
        if (Stopped()) return result_;
        uint64_t begin = 0, end = 0;
        v_.DataAfter(c, &begin, &end);
        const uint64_t extentEnd = e.first + e.count;
        if (begin > c) {  // a hole: nothing can start in it
          const uint64_t skip = std::min(begin, extentEnd) - c;
          c += skip;
          done += skip;
          continue;
        }
        const uint64_t n =
            std::min({limits_.headBatch, extentEnd - c, std::max<uint64_t>(1, end - c)});
        if (cb_.pausePoint) cb_.pausePoint();
        if (Stopped()) return result_;
        heads.resize(static_cast<size_t>(n) * headLen);
        const bool read = v_.ReadHeads(c, n, headLen, heads.data());
        if (!read) result_.readErrors = true;
        result_.headsRead += n;
        for (uint64_t k = 0; read && k < n; ++k) {
          const uint64_t ordinal = e.ordinal + (c + k - e.first);
          if (claims_.Claimed(ordinal) || Listed(c + k)) continue;
          LookAt(ordinal, ByteReader(heads.data() + k * headLen, headLen));
        }
        c += n;
        done += n;
        if (cb_.progress) cb_.progress(done, map_.Total());
      }
    }
    std::sort(result_.finds.begin(), result_.finds.end(),
              [](const CarvedFind& a, const CarvedFind& b) {
                return a.StartCluster() < b.StartCluster();
              });
    return result_;
  }

 private:
  bool Stopped() {
    if (cb_.stop && cb_.stop->load(std::memory_order_relaxed)) result_.stopped = true;
    return result_.stopped;
  }

  bool Listed(uint64_t cluster) const {
    return std::binary_search(starts_.begin(), starts_.end(), cluster);
  }

  void LookAt(uint64_t ordinal, const ByteReader& head) {
    // Most free clusters of a card are zeros or the middle of some file.
    if (head.U64(0) == 0 && head.U64(8) == 0) return;
    const Format* matches[kMaxMatches];
    const size_t n = MatchHead(head, matches);
    for (size_t i = 0; i < n; ++i)
      if (Carve(*matches[i], ordinal)) return;
  }

  // Measures one candidate through a layout.
  Measurement MeasureOn(MeasureSession& session, Layout& layout, uint64_t bound,
                        uint64_t unchangedBelow, uint64_t* bytesRead,
                        size_t firstLoad = Candidate::kFirstLoad) {
    LayoutBytes bytes(v_, map_, layout, bound, &result_.readErrors);
    Candidate c(bytes, bound, firstLoad);
    Measurement m = session.Measure(c, unchangedBelow);
    if (bytesRead) *bytesRead += c.BytesRead();
    // Bytes past the end of the free space were never there.
    if (m.length > 0 && !layout.Extend((m.length + cs_ - 1) / cs_)) {
      m.length = std::min(m.length, layout.Known() * cs_);
      if (m.valid) {
        m.valid = false;
        m.brokeAt = m.length;
      }
    }
    return m;
  }

  bool Carve(const Format& f, uint64_t ordinal) {
    const uint64_t bound = InfoOf(f.kind).bound;
    std::unique_ptr<MeasureSession> session = f.session ? f.session() : PlainSession(f.measure);
    Layout layout(map_, claims_, ordinal);
    Measurement m = MeasureOn(*session, layout, bound, 0, nullptr);
    if (!m.recognised || m.length == 0) return false;
    if (!m.valid && !m.cut && f.splittable && m.brokeAt != kNoBreak && limits_.maxFragments > 1) {
      Search s;
      Layout found = layout;
      Measurement fm;
      if (SearchSplit(f, *session, layout, m, bound, 1, &s, &found, &fm)) {
        layout = std::move(found);
        m = fm;
      }
      ++result_.splitFiles;
      result_.splitTries += s.tries;
      result_.splitBytes += s.bytes;
    }
    Record(m, layout, f.kind);
    return true;
  }

  struct Search {
    uint64_t bytes = 0, tries = 0;
    uint64_t triesCap = UINT64_MAX;               // of the level being searched
    std::unordered_map<uint64_t, bool> verdicts;  // MayContinue by cluster
  };

  bool Spent(const Search& s) const {
    return s.bytes > limits_.searchBytes || s.tries > limits_.searchTries || s.tries > s.triesCap;
  }

  // The clusters that the file starting at ordinal takes, when a format there says.
  uint64_t FileClustersAt(uint64_t ordinal, Search* s) {
    uint8_t head[kHeadSize];
    const size_t headLen = std::min<size_t>(kHeadSize, cs_);
    if (!v_.ReadHead(map_.ClusterOf(ordinal), headLen, head)) return 0;
    const Format* matches[kMaxMatches];
    const size_t n = MatchHead(ByteReader(head, headLen), matches);
    for (size_t i = 0; i < n; ++i) {
      std::unique_ptr<MeasureSession> session = PlainSession(matches[i]->measure);
      Layout l(map_, claims_, ordinal);
      const Measurement m = MeasureOn(*session, l, InfoOf(matches[i]->kind).bound, 0, &s->bytes);
      if (m.recognised && m.valid) return (m.length + cs_ - 1) / cs_;
    }
    return 0;
  }

  // Whether the cluster could hold the middle of a file of format f: not zeros,
  // not the start of some file (a ZIP may go on with a local header), and what the
  // format's own quick test allows. Cached per file.
  bool MayContinue(const Format& f, uint64_t cluster, Search* s) {
    const auto it = s->verdicts.find(cluster);
    if (it != s->verdicts.end()) return it->second;
    uint8_t head[kHeadSize];
    const size_t headLen = std::min<size_t>(kHeadSize, cs_);
    bool may = v_.ReadHead(cluster, headLen, head);
    s->bytes += headLen;
    const ByteReader r(head, headLen);
    if (may) may = std::any_of(head, head + headLen, [](uint8_t b) { return b != 0; });
    if (may) {
      const Format* matches[kMaxMatches];
      const size_t n = MatchHead(r, matches);
      for (size_t i = 0; i < n && may; ++i)
        may = matches[i]->kind == Kind::kZip && f.kind == Kind::kZip;
    }
    if (may && f.continues) may = f.continues(r);
    s->verdicts.emplace(cluster, may);
    return may;
  }

  // The gaps after logical cluster k worth measuring: the hinted one (the length
  // of a file that starts in the gap), then those whose continuation follows a
  // cluster that could not go on the file (where other data ends), then the rest,
  // each group nearest first.
  std::vector<uint64_t> GapsToTry(const Format& f, Layout& probe, uint64_t k, uint64_t hinted,
                                  Search* s) {
    std::vector<uint64_t> first, after, rest;
    const uint64_t maxGap = std::min(limits_.gapWindow, limits_.gapBytes / cs_);
    uint64_t o = claims_.NextFree(probe.OrdinalOf(k));
    bool previousMay = false;  // the gap's first cluster: not a continuation
    for (uint64_t g = 1; g <= maxGap; ++g) {
      o = claims_.NextFree(o + 1);
      if (o >= map_.Total()) break;
      const bool may = MayContinue(f, map_.ClusterOf(o), s);
      if (may) (g == hinted ? first : previousMay ? rest : after).push_back(g);
      previousMay = may;
    }
    first.insert(first.end(), after.begin(), after.end());
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  }

  // Tries the candidate as the same bytes up to a cluster boundary before the
  // break, a gap, and the rest; recursively for one more gap.
  bool SearchSplit(const Format& f, MeasureSession& session, const Layout& base,
                   const Measurement& broken, uint64_t bound, int fragments, Search* s, Layout* out,
                   Measurement* outM) {
    if (fragments >= std::min(limits_.maxFragments, f.maxPieces)) return false;
    const uint64_t top = (std::min(broken.brokeAt, bound - 1) + kBreakSlack) / cs_;
    std::vector<uint64_t> boundaries;
    Layout probe = base;
    // A decoder may read on through other data for a while (text, say) before it
    // stops: the first cluster before the break that cannot lie inside the file is
    // where the piece likeliest ends.
    for (uint64_t k = std::max<uint64_t>(1, broken.goodBelow / cs_ + 1); k <= top; ++k) {
      if (!probe.Extend(k + 1)) break;
      if (!MayContinue(f, map_.ClusterOf(probe.OrdinalOf(k)), s)) {
        boundaries.push_back(k);
        break;
      }
    }
    for (uint64_t k = top; k >= 1 && boundaries.size() <= static_cast<size_t>(limits_.breakWindow);
         --k) {
      if (k * cs_ <= broken.goodBelow) break;
      if (boundaries.empty() || boundaries.front() != k) boundaries.push_back(k);
    }
    for (uint64_t k : boundaries) {
      if (!probe.Extend(k + 1)) continue;
      // A file that starts where the piece ends is the likeliest gap.
      const uint64_t hinted = FileClustersAt(probe.OrdinalOf(k), s);
      for (uint64_t g : GapsToTry(f, probe, k, hinted, s)) {
        if (Spent(*s) || Stopped()) return false;
        Layout l = base;
        if (!base.Branch(k, g, &l)) break;
        ++s->tries;
        const Measurement m = MeasureOn(session, l, bound, k * cs_, &s->bytes, kSearchLoad);
        if (!m.recognised) continue;
        if (m.valid) {
          *out = std::move(l);
          *outM = m;
          return true;
        }
        // The new piece made sense for a whole cluster: look for the next gap, with
        // a quarter of the tries left, so that a continuation that only seemed to
        // go on (a checksum tells later than a decoder) leaves tries for the others.
        if (m.brokeAt != kNoBreak && m.brokeAt > (k + 1) * cs_) {
          const uint64_t cap = s->triesCap;
          const uint64_t left = std::min(cap, limits_.searchTries) -
                                std::min(s->tries, std::min(cap, limits_.searchTries));
          s->triesCap = s->tries + left / 4;
          const bool found = SearchSplit(f, session, l, m, bound, fragments + 1, s, out, outM);
          s->triesCap = cap;
          if (found) return true;
        }
      }
    }
    return false;
  }

  void Record(const Measurement& m, Layout& layout, Kind formatKind) {
    CarvedFind f;
    f.kind = m.kind < Kind::kCount ? m.kind : formatKind;
    f.length = m.length;
    const uint64_t clusters = (m.length + cs_ - 1) / cs_;
    layout.Extend(clusters);
    f.runs = layout.Runs(clusters);
    f.fragments = layout.Pieces(clusters);
    f.time = m.contentTime;
    f.captureTime = m.captureTime;
    f.condition = m.valid ? CarveCondition::kGood : CarveCondition::kFair;
    layout.ClaimFirst(clusters, claims_);
    std::string name = NameHint(f);
    const int seen = names_[name]++;
    if (seen > 0) {
      const size_t dot = name.rfind('.');
      name.insert(dot, "_" + std::to_string(seen));
    }
    f.nameHint = std::move(name);
    result_.finds.push_back(std::move(f));
  }

  CarveVolume& v_;
  const CarveCallbacks& cb_;
  CarveLimits limits_;
  uint32_t cs_;
  FreeMap map_;
  Claims claims_;
  std::vector<uint64_t> starts_;
  std::map<std::string, int> names_;
  CarveResult result_;
};

bool NamedByCapture(Kind k) {
  const TypeGroup g = GroupOf(k);
  return k == Kind::kJpeg || g == TypeGroup::kVideos;
}

}  // namespace

std::string NameHint(const CarvedFind& find) {
  const std::string_view ext = ExtensionOf(find.kind);
  char buf[64];
  if (NamedByCapture(find.kind) && find.captureTime != kNoTime) {
    const time_t t = static_cast<time_t>(find.captureTime);
    std::tm tm{};
    if (gmtime_r(&t, &tm)) {
      std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d.%.*s", tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(ext.size()), ext.data());
      return buf;
    }
  }
  std::snprintf(buf, sizeof buf, "f%07llu.%.*s",
                static_cast<unsigned long long>(find.StartCluster()), static_cast<int>(ext.size()),
                ext.data());
  return buf;
}

CarveResult RunCarvePass(CarveVolume& volume, const CarveCallbacks& callbacks,
                         const CarveLimits& limits) {
  Pass p(volume, callbacks, limits);
  return p.Run();
}

}  // namespace tvo::carve
