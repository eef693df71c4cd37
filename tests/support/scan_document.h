// Tests that register their volume first and then start each scan with a new
// document: the new one takes over the drives of the old.
#pragma once

namespace tvo::test {

// ResetScanDocument(), with the old document's OEM code page set in the new one and
// every drive of its registry registered again there under the same letter.
void ResetScanDocumentKeepingDrives();

}  // namespace tvo::test
