#include "scan/found_entry.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "os/codepage.h"

namespace tvo {

// A null text gives an empty name.
void SetEntryName(FoundEntry& e, const char* utf8) { e.name.Set(utf8 ? utf8 : ""); }

// At index 5, a kFound record of kind 9 is a find, one of kind 11 is internal.
bool IsInternalRecord(const FoundEntry& e, int64_t index) {
  return index <= 0 || e.role != EntryRole::kFound || e.kind >= 10;
}

namespace {

const char* RoleName(EntryRole role) {
  switch (role) {
    // kFound has no fixed name and falls through to the empty text.
    case EntryRole::kFound: break;
    case EntryRole::kDriveRoot: return "drive";
    case EntryRole::kFirstScanEnd: return "last D";
    case EntryRole::kTableEnd: return "scan2 d";
    case EntryRole::kFolderCandidate: return "xxx";
    case EntryRole::kEmptyVolume: return "scan2 dummy";
  }
  return "";
}

}  // namespace

FoundEntry RoleEntry(const FoundEntry& blank, EntryRole role) {
  FoundEntry e = blank;
  e.role = role;
  e.depth = role == EntryRole::kDriveRoot ? 0 : 1;
  SetEntryName(e, RoleName(role));
  return e;
}

void SetSizeText(FoundEntry& e) {
  std::snprintf(e.sizeText, sizeof e.sizeText, "%" PRIu64, e.fileSize);
}

}  // namespace tvo
