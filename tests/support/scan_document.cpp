#include "tests/support/scan_document.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/drives.h"
#include "scan/document.h"

namespace tvo::test {

void ResetScanDocumentKeepingDrives() {
  const std::vector<DriveRecord> drives = GetScanDocument()->m_driveRegistry.AllDrives();
  const unsigned oemCodePage = GetScanDocument()->m_codePages.OemCodePage();
  ResetScanDocument();
  EXPECT_TRUE(GetScanDocument()->m_codePages.SetOemCodePage(oemCodePage));
  DriveRegistry& registry = GetScanDocument()->m_driveRegistry;
  // In letter order, as they were given: each finds its letter again.
  for (const DriveRecord& d : drives)
    EXPECT_EQ(registry.RegisterTestDrive(d), d.letter) << d.name;
}

}  // namespace tvo::test
