// The parent searches, sweeps, marking and pruning done the plain way: linear
// searches over the table and over RecordIndex, insertion in the middle of the
// table. The scan's indexed placer must give exactly the same table.
#pragma once

#include <memory>

#include "fs/ntfs/entry_placer.h"

namespace tvo::test {

std::unique_ptr<ntfs::EntryPlacer> MakeReferencePlacer();
void ReferenceMarkAndPrune(FoundEntryTable& table, IProgressSink& reports);

}  // namespace tvo::test
