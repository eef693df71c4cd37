/*
 * Holds one constant table with the extension, type group and size bound of each kind, and looks
 * rows up by using the kind's number as the index. That works only while the rows stand in the
 * order of the enum, which is checked at compile time.
 */
#include "carve/kinds.h"

#include <array>

namespace tvo::carve {
namespace {

// 64-bit, because bounds such as 64 GiB do not fit in 32 bits.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

using enum Kind;
using enum TypeGroup;

// In the order of Kind.
constexpr std::array<KindInfo, static_cast<size_t>(Kind::kCount)> kKinds = {{
    {kJpeg, "jpg", kPictures, 64 * kMiB},   {kPng, "png", kPictures, 256 * kMiB},
    {kGif, "gif", kPictures, 64 * kMiB},    {kBmp, "bmp", kPictures, 512 * kMiB},
    {kTiff, "tif", kPictures, 1 * kGiB},    {kCr2, "cr2", kPictures, 256 * kMiB},
    {kNef, "nef", kPictures, 256 * kMiB},   {kArw, "arw", kPictures, 256 * kMiB},
    {kDng, "dng", kPictures, 512 * kMiB},   {kOrf, "orf", kPictures, 256 * kMiB},
    {kRw2, "rw2", kPictures, 256 * kMiB},   {kHeic, "heic", kPictures, 256 * kMiB},
    {kAvif, "avif", kPictures, 256 * kMiB}, {kMp4, "mp4", kVideos, 64 * kGiB},
    {kMov, "mov", kVideos, 64 * kGiB},      {k3gp, "3gp", kVideos, 4 * kGiB},
    {kM4a, "m4a", kAudio, 4 * kGiB},        {kAvi, "avi", kVideos, 64 * kGiB},
    {kWav, "wav", kAudio, 4 * kGiB},        {kMp3, "mp3", kAudio, 512 * kMiB},
    {kFlac, "flac", kAudio, 2 * kGiB},      {kOgg, "ogg", kAudio, 2 * kGiB},
    {kPdf, "pdf", kDocuments, 1 * kGiB},    {kZip, "zip", kArchives, 4 * kGiB},
    {kDocx, "docx", kDocuments, 1 * kGiB},  {kXlsx, "xlsx", kDocuments, 1 * kGiB},
    {kPptx, "pptx", kDocuments, 2 * kGiB},  {kOdt, "odt", kDocuments, 1 * kGiB},
    {kOds, "ods", kDocuments, 1 * kGiB},    {kOdp, "odp", kDocuments, 2 * kGiB},
    {kEpub, "epub", kDocuments, 1 * kGiB},  {kApk, "apk", kArchives, 4 * kGiB},
    {kJar, "jar", kArchives, 1 * kGiB},     {kOle, "ole", kDocuments, 1 * kGiB},
    {kDoc, "doc", kDocuments, 1 * kGiB},    {kXls, "xls", kDocuments, 1 * kGiB},
    {kPpt, "ppt", kDocuments, 2 * kGiB},    {kMsg, "msg", kDocuments, 1 * kGiB},
    {kRar, "rar", kArchives, 16 * kGiB},    {k7z, "7z", kArchives, 16 * kGiB},
    {kGzip, "gz", kArchives, 4 * kGiB},     {kSqlite, "sqlite", kOther, 16 * kGiB},
    {kText, "txt", kDocuments, 64 * kMiB},
}};

// Also catches a forgotten row: the array has kCount elements, the missing last ones are
// zero-filled, and a zero kind is kJpeg, which does not match its index.
constexpr bool InKindOrder() {
  for (size_t i = 0; i < kKinds.size(); ++i)
    if (static_cast<size_t>(kKinds[i].kind) != i) return false;
  return true;
}
static_assert(InKindOrder(), "the kind table follows the order of Kind");

}  // namespace

// A value outside the table, such as the kCount of an unrecognised measurement, gets row 0, the
// JPEG one, so the result alone does not show that the kind was real.
const KindInfo& InfoOf(Kind kind) {
  const size_t i = static_cast<size_t>(kind);
  return kKinds[i < kKinds.size() ? i : 0];
}

std::string_view GroupName(TypeGroup group) {
  switch (group) {
    case kPictures: return "pictures";
    case kVideos: return "videos";
    case kAudio: return "audio";
    case kDocuments: return "documents";
    case kArchives: return "archives";
    case kOther: return "other";
  }
  // Reached only by a value that is none of the enumerators.
  return "other";
}

}  // namespace tvo::carve
