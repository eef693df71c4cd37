// The texts of what the layers below report as meaning: a drive that does not
// answer, why an image cannot be opened, a box of the recover command. Each is made
// through the catalog (texts/catalog.h).
#pragma once

#include <string>

#include "io/image_error.h"
#include "os/output_files.h"
#include "recovery/recover_batch.h"
#include "texts/catalog.h"
#include "volume/drive_table.h"

namespace tvo {

// Prints ProbeDrive's warning to stderr: for the command line's commands without a
// scan, and any front end that attached no notifier of its own.
IVolumeNotifier& StderrVolumeNotifier();

// The text of ProbeDrive's warning for rootPath ("C:\ 无法访问").
std::string RootUnreachableText(const std::string& rootPath);

// Why the image could not be opened: the file at fault and what is wrong with it.
std::string ImageErrorText(const ImageError& e,
                           texts::Language language = texts::CurrentLanguage());

// Why a target folder may not take recovered files ("" for none).
std::string TargetRefusalText(TargetRefusal why);

// The text of a box of the recover command.
std::string RecoverNoticeText(const RecoverNotice& n);

}  // namespace tvo
