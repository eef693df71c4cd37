/*
 * Creates, resets and tears down the single scan document, which comes into being on the first
 * GetScanDocument call. While no window or display is attached, Ui() and Display() return objects
 * that do nothing, so callers need no null test. Releasing the volume depends on the file system
 * name and on flags that earlier scans left set.
 */
#include "scan/document.h"

#include <algorithm>

#include "platform/drives.h"

namespace tvo {

std::atomic<uint64_t> EntriesScanned{0};
std::atomic<uint64_t> DeletedFilesFound{0};

namespace {

struct NullUi : IScanUi {
  NullTreeSurface tree;
  ITreeSurface& Tree() override { return tree; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string&, MsgIcon) override {}
  void SetDocumentTitle(const std::string&) override {}
  void RunTargetFolderDialog() override;
  std::vector<int64_t> SelectedEntryIndices() override { return {}; }
};

// With nobody to ask, the dialog counts as cancelled at once.
void NullUi::RunTargetFolderDialog() { GetScanDocument()->m_bTargetDialogCancelled = 1; }

NullUi g_nullUi;
NullScanDisplay g_nullDisplay;

std::unique_ptr<CTvoDoc>& DocumentSlot() {
  static std::unique_ptr<CTvoDoc> doc;
  return doc;
}

}  // namespace

CTvoDoc::CTvoDoc() {
  m_pRestoreTempList = std::make_unique<RestoreTempList>();
  m_pFoundEntries = std::make_unique<FoundEntryTable>();
  m_pSectorBuffer.assign(2048, 0);
}

CTvoDoc::~CTvoDoc() {
  // The stop flags must be up before the join, and the join must end before the tables go, because
  // the thread may still be using them.
  m_bStopSecondScan = 1;
  m_bClosing = 1;
  if (m_hSecondScanThread.joinable()) m_hSecondScanThread.join();
  m_pFoundEntries.reset();
  m_pRestoreTempList.reset();
  ReleaseVolume();
}

IScanUi& CTvoDoc::Ui() { return m_pUi ? *m_pUi : g_nullUi; }
IScanDisplay& CTvoDoc::Display() { return m_pDisplay ? *m_pDisplay : g_nullDisplay; }

bool CTvoDoc::OnNewDocument() {
  {
    // The second scan changes this table under the same mutex.
    std::lock_guard lock(m_pFoundEntries->Mutex());
    m_pFoundEntries->RemoveAll();
  }
  m_pRestoreTempList->RemoveAll();
  m_hDriveAccess.reset();
  Ui().Tree().DeleteAllItems();
  return true;
}

void CTvoDoc::ReleaseVolume() {
  if (m_strFileSystem == "none") {
    m_bNtfsBufferHeld = 1;
    return;
  }
  const bool fat = IsFatName(m_strFileSystem);
  if (!fat) {
    m_hVolume.reset();
    if (m_bNtfsBufferHeld) {
      m_ntfsRecord0.clear();
      m_ntfsRecord0.shrink_to_fit();
    }
  }
  // A FAT volume's handle is dropped only here; clearing the flag below makes a repeated call skip
  // this block.
  if (m_bSecondScanResources) {
    m_hVolume.reset();
    m_clusterMap.clear();
    m_clusterMap.shrink_to_fit();
    if (m_strFileSystem == "FAT12" || m_strFileSystem == "FAT16") m_pFatCopy.reset();
  }
  m_bSecondScanResources = 0;
  m_bNtfsBufferHeld = 1;
}

bool CTvoDoc::OnToggleLongFileNames() {
  m_bLongFileNames = m_bLongFileNames ? 0 : 1;
  return m_bLongFileNames != 0;
}

void CTvoDoc::RunPlatformChecks() {
  if (!IsLittleEndianProcessor()) {
    Ui().MessageBox("仅支持 x86 平台的处理器.", MsgIcon::kWarning);
    m_bPlatformSupported = 0;
    return;
  }
  // The system check of the original passes on every system this runs on.
  m_nPlatform = 2;
}

void CTvoDoc::SizeSectorBuffer(uint32_t bytesPerSector) {
  // 512 gives 2048 bytes, 4096 gives 4096; old contents become zeros.
  m_pSectorBuffer.assign(std::max<uint32_t>(bytesPerSector, 2048), 0);
}

CTvoDoc* GetScanDocument() {
  auto& slot = DocumentSlot();
  if (!slot) slot = std::make_unique<CTvoDoc>();
  return slot.get();
}

void ResetScanDocument() {
  auto& slot = DocumentSlot();
  // Destroying first joins the old thread before a new document exists.
  slot.reset();
  slot = std::make_unique<CTvoDoc>();
}

}  // namespace tvo
