/*
 * Builds message strings from the text catalog for image errors, recovery notices, refused targets
 * and unreachable roots, and supplies a notifier that prints the last kind to stderr. Image errors
 * take two steps: a helper words the problem alone, then ImageErrorText joins it with the file
 * and, for some problems, the detail. Image texts use the caller's language; the other functions
 * pass none to the catalog.
 */
#include "control/result_texts.h"

#include <cstdio>
#include <cstring>

namespace tvo {

namespace {

struct StderrNotifier final : IVolumeNotifier {
  void RootUnreachable(const std::string& rootPath) override {
    // The temporary string lives until the call ends, so c_str() stays valid. Passing it through
    // %s keeps a percent sign in the path from being read as a format.
    std::fprintf(stderr, "%s\n", RootUnreachableText(rootPath).c_str());
  }
};

// What is wrong with the image, without the file.
std::string ImageProblemText(const ImageError& e, texts::Language language) {
  using enum TextId;
  switch (e.problem) {
    case ImageProblem::kNone: return std::string(texts::Get(kImageNoError, language));
    case ImageProblem::kCannotOpen:
      // The error number was stored in the error itself, so later calls that change errno don't
      // matter; 0 means no reason is known and picks the shorter text.
      if (e.sysErrno != 0)
        return texts::Format(kImageCannotReadWhy, language, {std::strerror(e.sysErrno)});
      return std::string(texts::Get(kImageCannotRead, language));
    case ImageProblem::kTooShort: return std::string(texts::Get(kImageTooShort, language));
    case ImageProblem::kMissingFile:
      if (!e.detail.empty()) return texts::Format(kImageMissingNamed, language, {e.detail});
      return std::string(texts::Get(kImageMissing, language));
    case ImageProblem::kDamaged: return std::string(texts::Get(kImageDamaged, language));
    case ImageProblem::kEncrypted: return texts::Format(kImageEncrypted, language, {e.detail});
    case ImageProblem::kUnsupported: return std::string(texts::Get(kImageUnsupported, language));
    case ImageProblem::kWrongParent: return std::string(texts::Get(kImageWrongParent, language));
    case ImageProblem::kEmpty: return std::string(texts::Get(kImageEmpty, language));
  }
  return {};
}

}  // namespace

IVolumeNotifier& StderrVolumeNotifier() {
  // Initialized once on the first call, even with several threads, and alive until program exit,
  // so callers may keep the reference.
  static StderrNotifier notifier;  // holds nothing: one serves every caller
  return notifier;
}

std::string RootUnreachableText(const std::string& rootPath) {
  return texts::Format(TextId::kRootUnreachable, {rootPath});
}

std::string ImageErrorText(const ImageError& e, texts::Language language) {
  const std::string what = ImageProblemText(e, language);
  // A missing file's name and the detail of kEncrypted are already inside the problem text; adding
  // those two problems here would print the detail twice.
  const bool withDetail = !e.detail.empty() && (e.problem == ImageProblem::kDamaged ||
                                                e.problem == ImageProblem::kUnsupported ||
                                                e.problem == ImageProblem::kWrongParent);
  if (withDetail)
    return texts::Format(TextId::kImageFaultDetail, language, {e.file, what, e.detail});
  return texts::Format(TextId::kImageFault, language, {e.file, what});
}

std::string RecoverNoticeText(const RecoverNotice& n) {
  return texts::Format(n.text, {n.folder, texts::Get(TextId::kSupportEmail)});
}

std::string TargetRefusalText(TargetRefusal why) {
  switch (why) {
    case TargetRefusal::kNone: return {};
    case TargetRefusal::kScannedDevice:
    case TargetRefusal::kMountedFromSource:
    // These three reasons share the same-drive text below; only kNone gives an empty string.
    case TargetRefusal::kFuseServedFromSource: break;
    case TargetRefusal::kFuseSourceUnknown:
      return std::string(texts::Get(TextId::kTargetFuseUnknown));
  }
  return std::string(texts::Get(TextId::kSameDrive));
}

}  // namespace tvo
