// The recover batch around RecoverFoundEntry: the outcome flags of one batch, the
// boxes it ends with, and the command through which a front end gives its
// selection and target, learns each file's result (the CLI prints them) and places
// files in their folder paths.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/output_files.h"
#include "recovery/batch_outputs.h"
#include "scan/recover_result.h"
#include "scan/user_interface.h"
#include "scan/volume_scan.h"
#include "texts/text_id.h"

namespace tvo {

// What became of one selected entry in a batch: its result, or nothing for a
// folder (kind 3 or 4), which is not recovered.
using BatchOutcome = std::optional<RecoverResult>;
inline constexpr std::nullopt_t kFolderOutcome = std::nullopt;

// The outcome of one batch (RecoverySummary).
struct RecoverySummary {
  bool recovered = false;
  bool folderSelected = false;
  bool nameExists = false;
  bool fragmented = false;
  bool invalidNames = false;
  bool fileSystemError = false;
  bool spaceAllocated = false;
  bool allRecovered = true;
  bool compressed = false;
  bool encrypted = false;
  bool sparse = false;
  bool damagedData = false;
  bool incompleteData = false;
  bool readError = false;
  bool defaultExtension = false;
  bool defaultName = false;

  // Takes one outcome into the flags.
  void Apply(const BatchOutcome& outcome);
};

// One box of the recover command, by what it says (the catalog makes its text):
// the text's id and, for the texts that name it, the target folder.
struct RecoverNotice {
  TextId text = TextId::kNone;
  MsgIcon icon = MsgIcon::kInformation;
  std::string folder;
  friend bool operator==(const RecoverNotice&, const RecoverNotice&) = default;
};
using RecoverNotices = std::function<void(const RecoverNotice&)>;

// The boxes that close a batch, in their order, each when its flag holds.
std::vector<RecoverNotice> SummaryNotices(const RecoverySummary& s,
                                          const std::string& targetFolder);

// The boxes a batch shows after its checks passed, given the outcomes of its
// entries in list order: the stop box of a base code 8 (kTargetRefused) or 12
// (kDiskFull; the entries after it are not reached), then the summary.
std::vector<RecoverNotice> BatchNotices(const std::vector<BatchOutcome>& outcomes,
                                        const std::string& targetFolder);

// What a front end gives the recover command: the selection, the choice of the
// target folder, and what it wants to learn of each file. Empty functions do
// nothing (and an empty chooseTarget cancels).
struct RecoverCommand {
  // The stored entry indices to recover, in list order; asked once the workers are
  // paused.
  std::function<std::vector<int64_t>()> selection;
  // Chooses the target folder (the window's dialog), starting from the folder
  // given; false when the user cancels.
  std::function<bool(std::string& targetFolder)> chooseTarget;
  // The folder path below the target that receives the entry (--keep-paths),
  // each level with the folder record it stands for.
  std::function<std::vector<OutputFolder>(int64_t index)> subFolderOf;
  // Called after each file with its result and the path written ("" when none).
  std::function<void(int64_t index, RecoverResult result, const std::string& outputPath)>
      onFileDone;
};

// The recover command over a scan whose workers the caller has paused: refused with
// a box when nothing is selected; then the target folder, the checks, the batch and
// the summary boxes, each told to notify in its order. targetCheck tells a target
// on the scanned drive; targetFolder keeps the folder chosen.
void RunRecoverCommand(VolumeScan& scan, const TargetDriveCheck& targetCheck,
                       std::string& targetFolder, const RecoverCommand& command,
                       const RecoverNotices& notify);

// The default-name search in dirfd for the entry's name: the entry's own base
// first (unless startNumbered), then "TVX_%04u" up to 9999, each with the entry's
// extension and then ".TVX". On acceptance *fd is the new file, created
// exclusively, and *chosen its name; returns the add-on, or nothing when it gives
// up (base code 16).
std::optional<NameAddOn> DefaultNameSearch(int dirfd, const std::string& name, bool startNumbered,
                                           std::string* chosen, int* fd);

}  // namespace tvo
