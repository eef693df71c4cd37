// What recovering one found entry came to, for every engine's copy and the
// recovery frame around it. The numbers are those that the command line and its
// JSON print and scripts read: a result's code is its base plus the add-on of the
// default output name it took (101, 212, 316...).
#pragma once

namespace tvo {

enum class RecoverBase : int {
  kRecovered = 1,
  kSpaceAllocated = 2,
  kNtfsNoData = 3,
  kReadError = 6,
  kTargetRefused = 8,
  kNameExists = 10,
  kShortWrite = 12,
  kFragmented = 14,
  kNoOutputName = 16,
  kNtfsSectorBuffer = 20,
  kNtfsRecordBuffer = 21,
  kCompressed = 30,
  kEncrypted = 31,
  kSparse = 32,
  kUnknownFileSystem = 41,
  kDamagedData = 60,
  kIncompleteData = 61,  // NTFS: an extension record is missing; the gaps are zeros
  kUnreadableParts = 62,  // sectors that could not be read are zeros, the rest was read
  kOtherFileData = 63,    // an overwritten find: what its clusters hold now belongs to another file
};

// The default output name that a file took: the numbered name "TVX_%04u", the
// default extension ".TVX", or both.
enum class NameAddOn : int {
  kNone = 0,
  kNumberedName = 100,
  kDefaultExtension = 200,
  kNumberedNameAndExtension = 300,
};

struct RecoverResult {
  RecoverBase base = RecoverBase::kRecovered;
  NameAddOn addOn = NameAddOn::kNone;

  constexpr RecoverResult() = default;
  constexpr RecoverResult(RecoverBase b, NameAddOn a = NameAddOn::kNone) : base(b), addOn(a) {}

  // The number that the command line prints.
  constexpr int Code() const { return static_cast<int>(base) + static_cast<int>(addOn); }
  friend constexpr bool operator==(const RecoverResult&, const RecoverResult&) = default;
};

// The add-on of a numbered name and of a default extension, each or both.
constexpr NameAddOn NameAddOnOf(bool numbered, bool extension) {
  return static_cast<NameAddOn>((numbered ? 100 : 0) + (extension ? 200 : 0));
}

}  // namespace tvo
