#include "scan/document.h"

#include <algorithm>

#include "platform/drives.h"

namespace tvo {

std::atomic<uint64_t> EntriesScanned{0};
std::atomic<uint64_t> DeletedFilesFound{0};

namespace {

// Stands in until a front end attaches its own user interface: a tree in memory
// is not needed by anything that runs without one, so every call is a no-op.
struct NullTree : ITreeSurface {
  TreeItem InsertItem(TreeItem, TreeItem, const std::string&, int, int) override { return 0; }
  void SetItemData(TreeItem, uint32_t) override {}
  uint32_t GetItemData(TreeItem) const override { return 0; }
  std::string GetItemText(TreeItem) const override { return {}; }
  int GetItemImage(TreeItem) const override { return -1; }
  TreeItem GetParent(TreeItem) const override { return 0; }
  TreeItem GetChild(TreeItem) const override { return 0; }
  TreeItem GetNextSibling(TreeItem) const override { return 0; }
  void DeleteItem(TreeItem) override {}
  void DeleteAllItems() override {}
  void Expand(TreeItem) override {}
  void Collapse(TreeItem) override {}
  void SelectItem(TreeItem) override {}
  TreeItem GetSelectedItem() const override { return 0; }
  void EnsureVisible(TreeItem) override {}
};

struct NullUi : IScanUi {
  NullTree tree;
  ITreeSurface& Tree() override { return tree; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string&, MsgIcon) override {}
  void SetDocumentTitle(const std::string&) override {}
  void RunTargetFolderDialog() override;
  std::vector<int64_t> SelectedEntryIndices() override { return {}; }
};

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
    std::lock_guard lock(m_pFoundEntries->Mutex());
    m_pFoundEntries->RemoveAll();
  }
  m_pRestoreTempList->RemoveAll();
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
  m_pSectorBuffer.assign(std::max<uint32_t>(bytesPerSector, 2048), 0);
}

CTvoDoc* GetScanDocument() {
  auto& slot = DocumentSlot();
  if (!slot) slot = std::make_unique<CTvoDoc>();
  return slot.get();
}

void ResetScanDocument() {
  auto& slot = DocumentSlot();
  slot.reset();
  slot = std::make_unique<CTvoDoc>();
}

}  // namespace tvo
