// The program's texts in English, as far as they exist yet: the command line's
// own diagnostics name the faults of images in English. Every other text comes
// from the Chinese table until this one holds it.
#include "texts/tables.h"

namespace tvo::texts {

namespace {

using enum TextId;

constexpr TextEntry kEnglish[] = {
    {kImageFault, "{0}: {1}"},
    {kImageFaultDetail, "{0}: {1}: {2}"},
    {kImageNoError, "no error"},
    {kImageCannotRead, "cannot be read"},
    {kImageCannotReadWhy, "{0}"},
    {kImageTooShort, "shorter than one sector"},
    {kImageMissing, "missing"},
    {kImageMissingNamed, "missing ({0})"},
    {kImageDamaged, "damaged or cut short"},
    {kImageEncrypted, "encrypted ({0}): it cannot be read without its key"},
    {kImageUnsupported, "not supported"},
    {kImageWrongParent, "not the parent image"},
    {kImageEmpty, "the image holds no disk"},
};

}  // namespace

std::span<const TextEntry> EnglishTexts() { return kEnglish; }

}  // namespace tvo::texts
