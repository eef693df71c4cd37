// The kinds of file that carving recognises by content, and what each says about
// itself: its extension, its type group and the bound at which a file of the kind
// whose end cannot be told from its bytes is cut.
#pragma once

#include <cstdint>
#include <string_view>

namespace tvo::carve {

enum class Kind : uint8_t {
  kJpeg,
  kPng,
  kGif,
  kBmp,
  kTiff,
  kCr2,
  kNef,
  kArw,
  kDng,
  kOrf,
  kRw2,
  kHeic,
  kAvif,
  kMp4,
  kMov,
  k3gp,
  kM4a,
  kAvi,
  kWav,
  kMp3,
  kFlac,
  kOgg,
  kPdf,
  kZip,
  kDocx,
  kXlsx,
  kPptx,
  kOdt,
  kOds,
  kOdp,
  kEpub,
  kApk,
  kJar,
  kOle,
  kDoc,
  kXls,
  kPpt,
  kMsg,
  kRar,
  k7z,
  kGzip,
  kSqlite,
  kText,
  kCount
};

enum class TypeGroup : uint8_t { kPictures, kVideos, kAudio, kDocuments, kArchives, kOther };

struct KindInfo {
  Kind kind;
  std::string_view extension;  // without the dot, lower case
  TypeGroup group;
  // Longest file of the kind taken; one whose end cannot be told is cut here.
  uint64_t bound;
};

const KindInfo& InfoOf(Kind kind);
inline std::string_view ExtensionOf(Kind kind) { return InfoOf(kind).extension; }
inline TypeGroup GroupOf(Kind kind) { return InfoOf(kind).group; }
std::string_view GroupName(TypeGroup group);

// Seconds since 1970-01-01 UTC; kNoTime where the content gives none.
inline constexpr int64_t kNoTime = INT64_MIN;

}  // namespace tvo::carve
