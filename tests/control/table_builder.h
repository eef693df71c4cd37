// Crafted FoundEntryTable contents for the tree and list tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

#include "control/workspace.h"
#include "fs/engine.h"
#include "volume/drive_table.h"

namespace tvo::test {

struct Rec {
  const char* name;
  int32_t depth;
  int32_t kind;
  uint8_t attributes = 0;
  uint64_t startCluster = 0;
  uint64_t fileSize = 0;
  uint8_t conditionFair = 0;
  int32_t orphaned = 0;
  uint8_t dataFlags = 0;
  EntryRole role = EntryRole::kFound;
};

inline constexpr uint8_t kDir = 0x10;

// The records that frame a drive's table, as the scans put them, and the second
// scan's record under test.
inline Rec Root(int32_t kind) {
  Rec r{"drive", 0, kind};
  r.role = EntryRole::kDriveRoot;
  return r;
}
inline Rec FirstScanEnd() {
  Rec r{"last D", 1, 42};
  r.role = EntryRole::kFirstScanEnd;
  return r;
}
inline Rec TableEnd() {
  Rec r{"scan2 d", 1, 42};
  r.role = EntryRole::kTableEnd;
  return r;
}
inline Rec Candidate(uint64_t cluster) {
  Rec r{"xxx", 1, 4, kDir, cluster};
  r.role = EntryRole::kFolderCandidate;
  return r;
}

// Replaces the table with the records (volumeIndex driveIndex); sizeText is the
// decimal size for kind 2, "xxxxxxxxxx" otherwise. foundEntries = the count of
// records that are not specials.
inline void FillTable(Workspace& ws, std::initializer_list<Rec> recs, int driveIndex = 0) {
  FoundEntryTable& t = ws.Entries();
  std::lock_guard lock(t.Mutex());
  t.RemoveAll();
  uint64_t found = 0;
  for (const Rec& r : recs) {
    FoundEntry e{};
    SetEntryName(e, r.name);
    e.depth = r.depth;
    e.kind = r.kind;
    e.attributes = r.attributes;
    e.startCluster = r.startCluster;
    e.fileSize = r.fileSize;
    e.conditionFair = r.conditionFair;
    e.orphaned = r.orphaned;
    e.dataFlags = r.dataFlags;
    e.volumeIndex = driveIndex;
    e.role = r.role;
    if (r.kind == 2)
      SetSizeText(e);
    else
      std::strcpy(e.sizeText, "xxxxxxxxxx");
    if (r.kind != 42) ++found;
    t.Add(e);
  }
  ws.Scan().foundEntries = found;
}

// A drive table of one drive (index 0) that the engine reads, named fsName.
inline void OneDrive(Workspace& ws, const Engine& engine, const std::string& fsName,
                     char letter = 'C') {
  ws.driveTable.clear();
  VolumeInfo v;
  v.driveLetter = letter;
  v.fsName = fsName;
  v.engine = &engine;
  v.displayName = std::string("disk (") + letter + ":)";
  v.driveType = 3;
  v.iconIndex = 10;
  ws.driveTable.push_back(v);
  ws.Scan().volume = &ws.driveTable[0];
}

}  // namespace tvo::test
