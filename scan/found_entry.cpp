#include "scan/found_entry.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace tvo {

void SetEntryName(FoundEntry& e, const char* utf8) {
  CopyUtf8Bounded(e.name, sizeof e.name, utf8 ? utf8 : "");
}

bool IsInternalRecord(const FoundEntry& e, int64_t index) {
  return index <= 0 || e.depth < 1 || e.kind >= 10 || e.role == kRolePlaceholder;
}

void SetSizeText(FoundEntry& e) {
  std::snprintf(e.sizeText, sizeof e.sizeText, "%" PRIu64, e.fileSize);
}

}  // namespace tvo
