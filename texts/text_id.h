// Every user-visible text, named by what it says. The engines, scan/ and recovery/
// carry these ids (with their arguments: a drive letter, a file-system family name,
// counts, a folder) in their events and results; the catalog (texts/catalog.h) makes
// the words in the language chosen. The arguments go where a text has {0}, {1}, ...
#pragma once

#include <cstdint>

namespace tvo {

enum class TextId : uint16_t {
  kNone,  // the empty text

  // --- The program
  kAppTitle,     // the caption of the window and of every box
  kProductName,  // the About box
  kVersionLine,
  kRightsLine,
  kWebAddress,
  kSupportEmail,
  kAboutTitle,
  kOk,
  kCancel,

  // --- Status lines of a scan ({0} the drive letter)
  kFirstScanRunning,  // {1} the file-system family
  kFirstScanDone,
  kSecondPassRunning,  // the NTFS scan's second pass; {1} the family
  kScanDone,           // a scan without a lost-folder scan; {1} the family
  kDriveUnreachable,
  kSecondScanCluster,  // {1} the cluster
  kAllScansDone,
  kSecondScanInterrupted,
  kFirstScanCancelled,
  kStopCaption,  // the stop button while the lost-folder scan runs

  // --- The scan progress dialog
  kDialogHeading,
  kRecordsScanned,
  kDeletedFilesFound,
  kPreliminaryScan,
  kProcessingRecords,

  // --- The notice at the start of the lost-folder scan
  kStartNotice,

  // --- Boxes and warnings of a scan
  kAdministratorOnly,       // {0} the drive letter
  kUnrecognisedFileSystem,  // {1} the support address
  kRootUnreachable,         // {0} the root path ("C:\\") that cannot be reached
  kProcessorUnsupported,

  // --- The window's title ({0} the drive letter)
  kDriveTitle,
  kNoDriveTitle,

  // --- The drive tree
  kPlaceholder,
  kNoteFirstScanNothing,
  kNoteNothingFound,
  kNoteScanError,
  kNoteSecondScanNothing,
  kScanDriveCommand,  // {0} the drive letter
  kTreeScanCommand,

  // --- The list of a folder's finds: column titles and conditions
  kColumnName,
  kColumnSize,
  kColumnCondition,
  kColumnStartCluster,
  kColumnStartSector,
  kColumnStart,
  kConditionGood,
  kConditionFair,
  kConditionEncrypted,
  kConditionOverwritten,

  // --- The recover command ({0} the target folder where a text names it)
  kNotScanned,
  kNothingSelected,
  kSameDrive,
  kTargetFuseUnknown,
  kDiskChanged,
  kTargetRefused,
  kDiskFull,
  kRecoveredTo,
  kFolderSelected,
  kNameExists,
  kFragmented,
  kInvalidNames,
  kFileSystemError,
  kSpaceAllocated,
  kSomeNotRecovered,
  kCompressedUnsupported,
  kEncryptedUnsupported,
  kSparseUnsupported,
  kDamagedData,  // {1} the support address
  kIncompleteData,
  kSectorsUnreadable,
  kDefaultExtension,
  kDefaultName,

  // --- The target folder dialog
  kTargetTitle,
  kChooseTarget,
  kChoosePath,
  kInvalidPath,
  kCannotMakeFolder,  // {0} the folder

  // --- Images and their containers ({0} the file at fault)
  kCannotOpenImage,   // {0} the image file
  kImageFault,        // {0} the file, {1} what is wrong
  kImageFaultDetail,  // {0} the file, {1} what is wrong, {2} the details
  kImageNoError,
  kImageCannotRead,
  kImageCannotReadWhy,  // {0} the system's reason
  kImageTooShort,
  kImageMissing,
  kImageMissingNamed,  // {0} what is missing
  kImageDamaged,
  kImageEncrypted,  // {0} how it is encrypted
  kImageUnsupported,
  kImageWrongParent,
  kImageEmpty,

  // --- The window: menus, prompts, the command bar, the status bar, dialogs
  kMenuSearch,
  kMenuLongNames,
  kMenuExit,
  kPromptExit,
  kMenuRecover,
  kMenuSelectAll,
  kMenuRecoverSelected,
  kMenuHelp,
  kMenuHelpTopics,
  kPromptHelpTopics,
  kMenuAbout,
  kPromptAbout,
  kCommandBarTitle,
  kRecoverButton,
  kIndicatorCaps,
  kIndicatorNum,
  kIndicatorScroll,
  kOpenImageTitle,
  kOpenImageFilter,

  // --- The window's command line
  kAppDescription,
  kOptionCodePage,
  kArgumentImage,
  kUnknownCodePage,  // {0} the code page given
  kOneImageAtMost,

  kCount
};

inline constexpr size_t kTextIdCount = static_cast<size_t>(TextId::kCount);

}  // namespace tvo
