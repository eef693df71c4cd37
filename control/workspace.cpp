#include "control/workspace.h"

#include "control/result_texts.h"
#include "os/drives.h"
#include "texts/catalog.h"

namespace tvo {

Workspace::Workspace()
    : m_scan(std::make_unique<VolumeScan>(m_entries, m_pump, m_driveRegistry, m_options)) {}

Workspace::~Workspace() {
  m_scan->m_bStopSecondScan = 1;
  m_scan->m_bClosing = 1;
  JoinSecondScan();
}

void Workspace::SetUi(IScanUi* ui) {
  m_pUi = ui;
  m_scan->m_pUi = ui;
}

void Workspace::SetDisplay(IScanDisplay* display) {
  m_pDisplay = display;
  m_scan->m_pDisplay = display;
}

void Workspace::JoinSecondScan() {
  if (m_hSecondScanThread.joinable()) m_hSecondScanThread.join();
}

VolumeScan& Workspace::NewScan() {
  JoinSecondScan();
  auto scan = std::make_unique<VolumeScan>(m_entries, m_pump, m_driveRegistry, m_options);
  scan->m_pUi = m_pUi;
  scan->m_pDisplay = m_pDisplay;
  m_scan = std::move(scan);
  return *m_scan;
}

IVolumeNotifier& Workspace::VolumeNotifier() {
  return m_pVolumeNotifier ? *m_pVolumeNotifier : StderrVolumeNotifier();
}

bool Workspace::OnToggleLongFileNames() {
  Flag& longNames = m_options.m_bLongFileNames;
  longNames = longNames ? 0 : 1;
  return longNames != 0;
}

void Workspace::RunPlatformChecks() {
  if (!IsLittleEndianProcessor()) {
    Ui().MessageBox(std::string(texts::Get(TextId::kProcessorUnsupported)), MsgIcon::kWarning);
    m_bPlatformSupported = 0;
    return;
  }
  // The system check passes on every system this runs on.
}

bool Workspace::OnNewDocument() {
  {
    std::lock_guard lock(m_entries.Mutex());
    m_entries.RemoveAll();
  }
  m_scan->m_restoreTempList.RemoveAll();
  driveAccess.reset();
  Ui().Tree().DeleteAllItems();
  return true;
}

}  // namespace tvo
