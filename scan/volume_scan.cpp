/*
 * Ties a scan to the workspace objects it refers to, which must outlive it, and gives it silent
 * defaults for a front end that is not attached. Ui and Display test their pointers on each call,
 * so a front end set later takes effect at the next report.
 */
#include "scan/volume_scan.h"

#include <algorithm>

namespace tvo {

namespace {

struct NullUi : IScanUi {
  explicit NullUi(ITreeSurface& tree) : tree_(tree) {}
  ITreeSurface& Tree() override { return tree_; }
  void ShowFolder(int, int64_t) override {}
  void MessageBox(const std::string&, MsgIcon) override {}
  void SetDocumentTitle(const std::string&) override {}
  bool RunTargetFolderDialog(std::string&) override { return false; }
  std::vector<int64_t> SelectedEntryIndices() override { return {}; }

 private:
  ITreeSurface& tree_;
};

}  // namespace

VolumeScan::VolumeScan(FoundEntryTable& entries, PumpSignals& pump, DriveRegistry& drives,
                       const ScanOptions& options)
    : m_secondScanGate(pump.m_secondScanGate),
      entries_(entries),
      pump_(pump),
      drives_(drives),
      options_(options) {
  m_sectorBuffer.assign(2048, 0);
}

VolumeScan::~VolumeScan() = default;

IScanUi& VolumeScan::Ui() {
  if (m_pUi) return *m_pUi;
  if (!nullUi_) nullUi_ = std::make_unique<NullUi>(nullTree_);
  return *nullUi_;
}

IScanDisplay& VolumeScan::Display() { return m_pDisplay ? *m_pDisplay : nullDisplay_; }

void VolumeScan::SizeSectorBuffer(uint32_t bytesPerSector) {
  // Old contents are zeroed, not kept: 512 gives 2048 zero bytes, 4096 gives 4096.
  m_sectorBuffer.assign(std::max<uint32_t>(bytesPerSector, 2048), 0);
}

}  // namespace tvo
