// The one scan document: every piece of state shared by the scan driver, the
// second-scan thread, the progress pump, the views and the recover command.
//
// Threads: the first scan, the pump and the recover command run on the
// user-interface thread; the FAT second scan runs on its own std::thread. Flags and
// counters shared with that thread are atomics; what it reports for the window goes
// through m_progressEvents, which the pump drains. The second scan changes
// FoundEntryTable only while holding its mutex and parks at m_secondScanGate when
// asked to pause; the pump is "suspended" by m_bPumpHeld.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/drive_access.h"
#include "platform/drives.h"
#include "platform/output_files.h"
#include "platform/sector_source.h"
#include "scan/display.h"
#include "scan/found_entry_table.h"
#include "scan/progress_display.h"
#include "scan/progress_events.h"
#include "scan/pause_gate.h"
#include "scan/user_interface.h"
#include "volume/drive_table.h"
#include "volume/volume_info.h"

namespace tvo {

using Flag = std::atomic<int32_t>;  // a 0/1 flag shared between threads

// The in-memory allocation table of a FAT12/FAT16 volume: one 16-bit value per
// cluster number (FAT12 unpacked).
struct FatCopy {
  std::string kind;                // "FAT12", "FAT16" or "FAT32" (FAT32 keeps no values)
  std::vector<uint16_t> values;
};

class CTvoDoc {
 public:
  CTvoDoc();
  ~CTvoDoc();
  CTvoDoc(const CTvoDoc&) = delete;
  CTvoDoc& operator=(const CTvoDoc&) = delete;

  // --- worker-thread control and the recover command
  Flag m_bProgressThreadAlive{0};  // the pump of the current scan runs
  Flag m_bPumpHeld{0};             // the pump is "suspended": no pass runs
  // What the second scan has reported and the pump not yet shown, in order.
  ProgressQueue m_progressEvents;
  Flag m_bSecondScanCancelled{0};
  Flag m_bProgressPaused{0};
  std::atomic<int64_t> m_nTreeShownUpTo{0};
  int m_nScanRequests = 0;
  Flag m_bSecondScanFoundFolder{0};
  Flag m_bRecoveryRunning{0};
  Flag m_bTargetDialogCancelled{0};

  // --- the code pages that names and labels are read in; the drives: the registry
  // of this machine's drives, the drive table made from it, where the table's probe
  // warns (null: stderr) and the check that a target folder lies elsewhere than the
  // scanned drive
  CodePageSet m_codePages;
  DriveRegistry m_driveRegistry{m_codePages};
  std::vector<VolumeInfo> m_driveTable;
  IVolumeNotifier* m_pVolumeNotifier = nullptr;
  TargetDriveCheck m_targetCheck{m_driveRegistry};

  // --- platform
  int m_nPlatform = 2;
  Flag m_bPlatformSupported{1};

  // --- the open volume
  std::thread m_hSecondScanThread;
  PauseGate m_secondScanGate;
  std::atomic<uint16_t> m_nReadErrors{0};
  VolumeInfo* m_pVolume = nullptr;
  int m_nScanDriveItem = 0;
  int m_nDriveNumber = 0;
  int m_nDriveIndex = 0;
  std::string m_strFileSystem = "none";
  Flag m_bRestoreTempListed{0};
  uint32_t m_nRestoreTempCluster = 0;
  RestoreTempEntry m_restoreTempCompared{};
  std::unique_ptr<RestoreTempList> m_pRestoreTempList;
  Flag m_bRestoreMatch{0};
  std::string m_szTargetFolder;  // at most 399 bytes
  int32_t m_bStrictDirCheck = 1;
  Flag m_bLongFileNames{1};
  int32_t m_bWalkFound = 0;
  double m_dLiveClusterSum = 0;
  int m_nRootFolderCount = 0;
  Flag m_bDriveExpanded{0};
  Flag m_bSecondScanResources{0};
  Flag m_bTreeSelectNotify{0};
  TreeItem m_hScanDriveItem = 0;
  TreeItem m_hContextItem = 0;
  IScanUi* m_pUi = nullptr;          // the tree and list views and the boxes
  IScanDisplay* m_pDisplay = nullptr;  // the scan progress surfaces
  Flag m_bTargetProbed{0};
  std::atomic<uint64_t> m_nFoundEntries{0};
  std::atomic<uint64_t> m_nFirstScanEntries{0};
  Flag m_bSecondScanMode{0};
  Flag m_bSecondScanPrepared{0};
  Flag m_bSecondScanRunning{0};
  Flag m_bIdle{1};
  Flag m_bStopSecondScan{0};
  Flag m_bClosing{0};
  Flag m_bSecondScanInterrupted{0};
  Flag m_bSecondScanFinished{1};
  std::unique_ptr<FatCopy> m_pFatCopy;
  std::vector<uint8_t> m_pSectorBuffer;  // one sector of the volume, at least 2048 bytes
  std::shared_ptr<SectorSource> m_hVolume;
  // The scan's descriptor from udisks2, when this user could not open the drive:
  // held from the scan request until the next one, so that the scan and its
  // recoveries read through it (one password prompt).
  std::shared_ptr<DriveAccess> m_hDriveAccess;
  Flag m_bNtfsBufferHeld{1};
  FoundEntry m_workEntry{};
  FoundEntry m_blankEntry{};
  std::unique_ptr<FoundEntryTable> m_pFoundEntries;

  // Beside the document in the original layout, kept here so that one place owns
  // them: the second scan's cluster map and the NTFS scan's record-0 image.
  std::vector<uint8_t> m_clusterMap;
  std::vector<uint8_t> m_ntfsRecord0;

  ShownAtOnce m_reports{*this};

  FoundEntryTable& Entries() { return *m_pFoundEntries; }
  IScanUi& Ui();
  IScanDisplay& Display();
  // Where the first scan and the scan control report (on the user-interface
  // thread): each event is shown on Display() at once.
  IProgressSink& Reports() { return m_reports; }
  SectorSource* Volume() const { return m_hVolume.get(); }
  IVolumeNotifier& VolumeNotifier() { return m_pVolumeNotifier ? *m_pVolumeNotifier : StderrVolumeNotifier(); }

  // Empties the tables and deletes every node of the tree (the new-document command).
  bool OnNewDocument();
  // Gives back what the last scan held of its volume; safe to call twice.
  void ReleaseVolume();
  // The "搜索 FAT 长文件名" menu command. Returns the new state of the option (the menu's check mark).
  bool OnToggleLongFileNames();
  // The processor and system checks; warns through the user interface.
  void RunPlatformChecks();
  // Resizes m_pSectorBuffer to hold one sector of the given size (at least 2048).
  void SizeSectorBuffer(uint32_t bytesPerSector);
};

CTvoDoc* GetScanDocument();
// Tests: destroys the document (joining a second-scan thread) and makes a new one.
void ResetScanDocument();

// The two counters that the scan progress dialog shows.
extern std::atomic<uint64_t> EntriesScanned;
extern std::atomic<uint64_t> DeletedFilesFound;

// The application's texts that more than one layer shows.
inline constexpr const char* kAppTitle = "Trovanto Professional 2.09";
inline constexpr const char* kSupportEmail = "support@trovanto.example";

}  // namespace tvo
