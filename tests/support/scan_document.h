// Tests that register their volume first and then start each scan with a new
// document: the new one takes over the drives of the old.
#pragma once

namespace tvo::test {

// ResetScanDocument(), with every drive of the old document's registry registered
// again in the new one under the same letter.
void ResetScanDocumentKeepingDrives();

}  // namespace tvo::test
