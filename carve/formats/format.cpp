/*
 * Ties each kind to its head test and measuring function in one constant table, and selects from
 * it by a cluster's head. Entries that end early take the defaults of Format: not splittable, no
 * session, at most three pieces. Pointers and spans handed out refer to the table itself, so
 * callers own nothing and they stay valid.
 */
#include "carve/formats/format.h"

#include <array>

#include "carve/formats/bmp.h"
#include "carve/formats/flac.h"
#include "carve/formats/gif.h"
#include "carve/formats/gzip.h"
#include "carve/formats/isobmff.h"
#include "carve/formats/jpeg.h"
#include "carve/formats/mp3.h"
#include "carve/formats/ogg.h"
#include "carve/formats/ole2.h"
#include "carve/formats/pdf.h"
#include "carve/formats/png.h"
#include "carve/formats/rar.h"
#include "carve/formats/riff.h"
#include "carve/formats/sevenzip.h"
#include "carve/formats/sqlite.h"
#include "carve/formats/text.h"
#include "carve/formats/tiff.h"
#include "carve/formats/zip.h"

namespace tvo::carve {
namespace {

// Adapts a bare measuring function to the session interface. It keeps no knowledge between calls,
// so the unchanged offset is ignored.
class Plain final : public MeasureSession {
 public:
  explicit Plain(MeasureFn f) : f_(f) {}
  Measurement Measure(Candidate& bytes, uint64_t) override { return f_(bytes); }

 private:
  MeasureFn f_;
};

// The table holds a function pointer without arguments, so the choice of MeasurePng is bound here.
std::unique_ptr<MeasureSession> PngSession() { return PlainSession(MeasurePng); }

// Formats with long signatures first; MP3's frame sync and text, the loosest tests, last.
const std::array<Format, 18> kFormats = {{
    {Kind::kJpeg, StartsJpeg, MeasureJpeg, true, NewJpegSession, JpegContinues, 8},
    {Kind::kPng, StartsPng, MeasurePng, true, PngSession},
    {Kind::kZip, StartsZip, MeasureZip, true, NewZipSession},
    {Kind::kMp4, StartsIsoMedia, MeasureIsoMedia},
    {Kind::kTiff, StartsTiff, MeasureTiff},
    {Kind::kGif, StartsGif, MeasureGif},
    {Kind::kBmp, StartsBmp, MeasureBmp},
    {Kind::kAvi, StartsRiff, MeasureRiff},
    {Kind::kFlac, StartsFlac, MeasureFlac},
    {Kind::kOgg, StartsOgg, MeasureOgg},
    {Kind::kPdf, StartsPdf, MeasurePdf},
    {Kind::kOle, StartsOle2, MeasureOle2},
    {Kind::kRar, StartsRar, MeasureRar},
    {Kind::k7z, StartsSevenZip, MeasureSevenZip},
    {Kind::kGzip, StartsGzip, MeasureGzip},
    {Kind::kSqlite, StartsSqlite, MeasureSqlite},
    {Kind::kMp3, StartsMp3, MeasureMp3},
    // Text last: any head that no structure claims and that reads as text.
    {Kind::kText, StartsText, MeasureText},
}};

}  // namespace

std::span<const Format> Formats() { return kFormats; }

size_t MatchHead(const ByteReader& head, std::span<const Format*> out) {
  size_t n = 0;
  for (const Format& f : kFormats) {
    // A full out ends the scan without a sign to the caller; table order decides which matches are
    // kept, the more specific tests coming first.
    if (n == out.size()) break;
    if (f.starts(head)) out[n++] = &f;
  }
  return n;
}

std::unique_ptr<MeasureSession> PlainSession(MeasureFn measure) {
  return std::make_unique<Plain>(measure);
}

}  // namespace tvo::carve
